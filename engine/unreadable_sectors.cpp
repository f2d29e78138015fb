#include "engine/unreadable_sectors.h"

#include <QByteArray>
#include <QMutexLocker>

#include "disk/io/disk_desc.h"
#include "engine/read_error_tally.h"

UnreadableSectors::~UnreadableSectors()
{
  range_set_clear(&bytes_);
}

void UnreadableSectors::watch(disk_desc *disk)
{
  if (disk == nullptr)
    return;
  disk->unreadable = noteFromDisk;
  disk->unreadable_watcher = this;
}

void UnreadableSectors::detach(disk_desc *disk)
{
  if (disk == nullptr)
    return;
  disk->unreadable = nullptr;
  disk->unreadable_watcher = nullptr;
}

void UnreadableSectors::noteFromDisk(void *watcher, const disk_desc *disk, uint64_t offset, uint32_t length)
{
  static_cast<UnreadableSectors *>(watcher)->note(offset, length, disk->device != nullptr ? disk->device : "");
}

void UnreadableSectors::note(quint64 offset, quint64 length, const char *device)
{
  failures_++;
  if (length == 0)
    return;
  {
    QMutexLocker locker(&lock_);
    if (range_set_add(&bytes_, offset, offset + length) != 0)
      count_++;
  }
  if (tally_ != nullptr)
    tally_->note(QByteArray(device), offset, length);
}

bool UnreadableSectors::touches(quint64 offset, quint64 length) const
{
  return bytesIn(offset, length) != 0;
}

quint64 UnreadableSectors::bytesIn(quint64 offset, quint64 length) const
{
  if (length == 0)
    return 0;
  QMutexLocker locker(&lock_);
  return range_set_covered(&bytes_, offset, offset + length);
}
