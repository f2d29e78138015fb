// The sectors of a medium that could not be read, as a disk reports them
// while an engine reads it: how many there are, how often a read of one
// failed, and whether a given range holds any. Disk reads may come from the
// worker and from previews, so every member is guarded.
#pragma once
#include <QMutex>

#include <atomic>

#include "disk/io/range_set.h"

struct disk_desc;
class ReadErrorTally;

class UnreadableSectors {
public:
  UnreadableSectors() = default;
  ~UnreadableSectors();
  UnreadableSectors(const UnreadableSectors &) = delete;
  UnreadableSectors &operator=(const UnreadableSectors &) = delete;

  // Makes `disk` report its failed sectors here, until detached or released.
  void watch(disk_desc *disk);
  static void detach(disk_desc *disk);
  // Where the failures are told as well, across the engines of a job; set
  // before the first read.
  void setTally(ReadErrorTally *tally) { tally_ = tally; }

  // A read of the sector at `offset` (`length` bytes: the sector, or what
  // the medium holds of its last one) failed, on `device`.
  void note(quint64 offset, quint64 length, const char *device = "");
  // Sectors that could not be read so far, each counted once.
  quint64 count() const { return count_; }
  // Failed reads of a sector so far: a sector that failed twice counts twice,
  // so a change tells that a read failed, even of a sector known before.
  quint64 failures() const { return failures_; }
  // Whether [offset, offset + length) holds a sector that failed.
  bool touches(quint64 offset, quint64 length) const;
  // How many bytes of [offset, offset + length) lie in sectors that failed.
  quint64 bytesIn(quint64 offset, quint64 length) const;

private:
  static void noteFromDisk(void *watcher, const disk_desc *disk, uint64_t offset, uint32_t length);

  mutable QMutex lock_;
  range_set bytes_ = {};
  std::atomic<quint64> count_{0};
  std::atomic<quint64> failures_{0};
  ReadErrorTally *tally_ = nullptr;
};
