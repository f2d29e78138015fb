// Partition Recovery: a search of the disk for lost partitions, then a scan
// of each partition found (its files listed where a reader knows its kind,
// then carved), each in a folder of its own; or the reload of a saved one.
#pragma once

#include "engine/scan_job.h"

class PartitionSearchJob : public ScanJob {
public:
  using ScanJob::ScanJob;
  void run() override;

private:
  void scanFoundPartitions();
};
