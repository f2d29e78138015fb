/*
 * Tickets are rising numbers and `closed_` marks the highest one done with, so a waiter sleeps
 * while its ticket lies above it.
 */
#include "engine/message_hold.h"

#include <QMutexLocker>

quint64 MessageHold::open()
{
  QMutexLocker hold(&lock_);
  return ++opened_;
}

void MessageHold::waitFor(quint64 ticket)
{
  QMutexLocker hold(&lock_);
  while (closed_ < ticket)
    answered_.wait(&lock_);
}

bool MessageHold::isOpen(quint64 ticket) const
{
  QMutexLocker hold(&lock_);
  return closed_ < ticket;
}

void MessageHold::answer(quint64 ticket)
{
  QMutexLocker hold(&lock_);
  // The mark never goes back: a late answer to ticket 3 leaves 5 at 5.
  if (ticket > closed_)
    closed_ = ticket;
  answered_.wakeAll();
}

void MessageHold::giveUpAll()
{
  QMutexLocker hold(&lock_);
  closed_ = opened_;
  answered_.wakeAll();
}
