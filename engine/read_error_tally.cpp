/*
 * Keeps two range sets per device, one for the tally's life and one for the current job, and
 * raises a count only when range_set_add returns nonzero for its set.
 */
#include "engine/read_error_tally.h"

#include <QMutexLocker>

ReadErrorTally::~ReadErrorTally()
{
  for (auto &device : devices_) {
    range_set_clear(&device.second.all);
    range_set_clear(&device.second.job);
  }
}

void ReadErrorTally::note(const QByteArray &device, quint64 offset, quint64 length)
{
  if (length == 0)
    return;
  QMutexLocker locker(&lock_);
  Sectors &sectors = devices_[device];
  if (range_set_add(&sectors.all, offset, offset + length) != 0)
    total_++;
  if (range_set_add(&sectors.job, offset, offset + length) != 0)
    job_++;
}

void ReadErrorTally::beginJob()
{
  QMutexLocker locker(&lock_);
  // The `all` sets stay, so a sector that fails again in the next job raises job_ but not total_.
  for (auto &device : devices_)
    range_set_clear(&device.second.job);
  job_ = 0;
}

quint64 ReadErrorTally::total() const
{
  QMutexLocker locker(&lock_);
  return total_;
}

quint64 ReadErrorTally::sinceJobBegan() const
{
  QMutexLocker locker(&lock_);
  return job_;
}
