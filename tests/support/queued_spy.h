// A spy for a signal the worker thread sends. QSignalSpy records a signal
// in the thread that sends it, so reading the spy while the worker runs is
// a race; this one gets each signal through this thread's event queue, as
// a window does.
#pragma once

#include <QElapsedTimer>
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
    QElapsedTimer timer;
    timer.start();
    while (calls_.isEmpty() && timer.elapsed() < timeoutMs)
      QTest::qWait(10);
    return !calls_.isEmpty();
  }

private:
  QList<QVariantList> calls_;
};
