// The sectors of a medium that could not be read, as a disk reports them
// while an engine reads it: how many reads failed, and whether a given range
// holds any. Disk reads may come from the worker and from previews, so every
// member is guarded.
#pragma once
#include <QMap>
#include <QMutex>

#include <atomic>

struct disk_desc;

class UnreadableSectors {
public:
  // Makes `disk` report its failed sectors here, until detached or released.
  void watch(disk_desc *disk);
  static void detach(disk_desc *disk);

  void note(quint64 offset, quint64 length);
  // Failed sector reads so far (a sector that failed twice counts twice).
  quint64 count() const { return count_; }
  // Whether [offset, offset + length) holds a sector that failed.
  bool touches(quint64 offset, quint64 length) const;
  // How many bytes of [offset, offset + length) lie in sectors that failed.
  quint64 bytesIn(quint64 offset, quint64 length) const;

private:
  static void noteFromDisk(void *watcher, uint64_t offset, uint32_t length);

  mutable QMutex lock_;
  QMap<quint64, quint64> ranges_;  // first byte -> end, disjoint
  std::atomic<quint64> count_{0};
};
