/*
 * Sums recovery steps under one lock, so that a take empties the sums and the waiting flag
 * together and no step falls between two deliveries.
 */
#include "engine/recovery_progress_tally.h"

#include <QMutexLocker>

void RecoveryProgress::add(quint64 value, bool fileDone)
{
  if (fileDone) {
    // The pieces of this file are in its size.
    files++;
    bytes += value;
    // Pieces of 4 and 6, then done with 10: bytes grows by 10, not 20.
    pieceBytes = 0;
  } else {
    pieceBytes += value;
  }
}

bool RecoveryProgressTally::add(quint64 value, bool fileDone)
{
  QMutexLocker hold(&lock_);
  gathered_.add(value, fileDone);
  const bool first = !waiting_;
  waiting_ = true;
  return first;
}

RecoveryProgress RecoveryProgressTally::take()
{
  QMutexLocker hold(&lock_);
  const RecoveryProgress taken = gathered_;
  gathered_ = RecoveryProgress();
  waiting_ = false;
  return taken;
}
