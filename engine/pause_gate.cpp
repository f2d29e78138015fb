/*
 * A flag under a mutex: pass() sleeps on the condition, which releases the mutex meanwhile, until
 * setClosed(false) wakes every waiter.
 */
#include "engine/pause_gate.h"

#include <QMutexLocker>

void PauseGate::setClosed(bool closed)
{
  QMutexLocker lock(&lock_);
  closed_ = closed;
  if (!closed)
    opened_.wakeAll();
}

bool PauseGate::isClosed() const
{
  QMutexLocker lock(&lock_);
  return closed_;
}

void PauseGate::pass() const
{
  QMutexLocker lock(&lock_);
  while (closed_)
    opened_.wait(&lock_);
}
