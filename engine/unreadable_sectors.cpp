#include "engine/unreadable_sectors.h"

#include <QMutexLocker>

#include "disk/disk_desc.h"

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

void UnreadableSectors::noteFromDisk(void *watcher, uint64_t offset, uint32_t length)
{
  static_cast<UnreadableSectors *>(watcher)->note(offset, length);
}

void UnreadableSectors::note(quint64 offset, quint64 length)
{
  count_++;
  if (length == 0)
    return;
  QMutexLocker locker(&lock_);
  quint64 first = offset;
  quint64 end = offset + length;
  // Merge with every range that touches or adjoins the new one.
  auto it = ranges_.upperBound(first);
  if (it != ranges_.begin() && std::prev(it).value() >= first)
    --it;
  while (it != ranges_.end() && it.key() <= end) {
    first = qMin(first, it.key());
    end = qMax(end, it.value());
    it = ranges_.erase(it);
  }
  ranges_.insert(first, end);
}

bool UnreadableSectors::touches(quint64 offset, quint64 length) const
{
  if (length == 0)
    return false;
  QMutexLocker locker(&lock_);
  auto it = ranges_.upperBound(offset);
  if (it != ranges_.begin() && std::prev(it).value() > offset)
    return true;
  return it != ranges_.end() && it.key() < offset + length;
}

quint64 UnreadableSectors::bytesIn(quint64 offset, quint64 length) const
{
  const quint64 end = offset + length;
  QMutexLocker locker(&lock_);
  auto it = ranges_.upperBound(offset);
  if (it != ranges_.begin())
    --it;
  quint64 bytes = 0;
  for (; it != ranges_.end() && it.key() < end; ++it) {
    const quint64 first = qMax(offset, it.key());
    const quint64 last = qMin(end, it.value());
    if (first < last)
      bytes += last - first;
  }
  return bytes;
}
