// A spy for a signal the worker thread sends. QSignalSpy records a signal
// in the thread that sends it, so reading the spy while the worker runs is
// a race; this one gets each signal through this thread's event queue, as
// a window does.
#pragma once

#include <QList>
#include <QObject>
#include <QTest>
#include <QVariant>

#include <type_traits>

class QueuedSpy : public QObject {
public:
  template <typename Sender, typename... Args>
  QueuedSpy(const Sender *sender, void (Sender::*signal)(Args...))
  {
    connect(
        sender, signal, this,
        [this](Args... args) { calls_.append(QVariantList{QVariant::fromValue(std::decay_t<Args>(args))...}); },
        Qt::QueuedConnection);
  }

  int count() const { return calls_.size(); }
  const QVariantList &at(int i) const { return calls_.at(i); }

  // True once a signal has arrived, waiting up to `timeoutMs` with this
  // thread's events running. One sent before the wait counts.
  bool arrived(int timeoutMs)
  {
    return QTest::qWaitFor([this] { return !calls_.isEmpty(); }, timeoutMs);
  }

private:
  QList<QVariantList> calls_;
};

// Runs this thread's events until every event posted to it before the call
// has been handled: a queued signal sent earlier has reached its slot, so a
// check that it changed nothing is made after it would have.
inline bool deliverPostedEvents(int timeoutMs = 10000)
{
  bool reached = false;
  QObject marker;
  QMetaObject::invokeMethod(
      &marker, [&reached] { reached = true; }, Qt::QueuedConnection);
  return QTest::qWaitFor([&reached] { return reached; }, timeoutMs);
}
