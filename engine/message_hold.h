// The worker's side of a message that must hold the job until the user has
// answered it. The worker opens a ticket and waits for it; the GUI thread,
// once its box is closed, answers it. A cancel or stop gives up every open
// ticket, so neither thread can end up waiting for the other.
#pragma once

#include <QMutex>
#include <QWaitCondition>

class MessageHold {
public:
  // Worker: before the message goes out.
  quint64 open();
  // Worker: blocks until `ticket` is answered or given up.
  void waitFor(quint64 ticket);
  // GUI thread: false once the ticket was given up; its message is not shown.
  bool isOpen(quint64 ticket) const;
  void answer(quint64 ticket);
  // Any thread: lets every waiting worker go.
  void giveUpAll();

private:
  mutable QMutex lock_;
  QWaitCondition answered_;
  // One worker asks at a time, so tickets up to `closed_` are done with.
  quint64 opened_ = 0;
  quint64 closed_ = 0;
};
