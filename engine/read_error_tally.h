// The sectors the engines of one job table could not read, each counted
// once however many engines, previews and recoveries read it again: over the
// table's life, and since the job under way began. Engines of one volume may
// read it through different devices (a partition and its disk), whose
// offsets cannot be matched here, so sectors are told apart per device.
#pragma once
#include <QByteArray>
#include <QMutex>

#include <map>

#include "disk/io/range_set.h"

class ReadErrorTally {
public:
  ReadErrorTally() = default;
  ~ReadErrorTally();
  ReadErrorTally(const ReadErrorTally &) = delete;
  ReadErrorTally &operator=(const ReadErrorTally &) = delete;

  // One sector of `device` at `offset` failed to read (`length` is the
  // sector's size, or what the medium holds of its last one).
  void note(const QByteArray &device, quint64 offset, quint64 length);
  // The count since the job began starts again from nothing.
  void beginJob();
  quint64 total() const;
  quint64 sinceJobBegan() const;

private:
  struct Sectors {
    range_set all = {};
    range_set job = {};
  };
  mutable QMutex lock_;
  std::map<QByteArray, Sectors> devices_;
  quint64 total_ = 0;
  quint64 job_ = 0;
};
