// The carving engine's search for lost partitions, with the callback through
// which the walk reports its progress and is stopped.
#include "engine/recovery_engine_carver.h"

#include <QElapsedTimer>

#include "disk/io/disk_desc.h"
#include "disk/tables/partition.h"
#include "disk/tables/search_part.h"
#include "engine/recovery_thread.h"

namespace {

const qint64 kSearchReportInterval = 2000;  // milliseconds between progress reports

// What the search's progress callback needs; it lives for one search.
struct SearchProgress {
  RecoveryEngineWin32Carver *engine;
  QElapsedTimer started;
  qint64 lastReport;
};

void settleGeometryFromSector0(disk_desc *disk)
{
  QByteArray sector(static_cast<int>(disk_sector_size(disk)), '\0');
  if (disk->pread(disk, sector.data(), static_cast<unsigned int>(sector.size()), 0) == sector.size())
    set_geometry_from_sector0(disk, reinterpret_cast<const unsigned char *>(sector.constData()));
}

}  // namespace

int RecoveryEngineWin32Carver::searchProgress(double fraction, void *user)
{
  auto *progress = static_cast<SearchProgress *>(user);
  RecoveryEngineWin32Carver *engine = progress->engine;
  if (engine->cancelRequested()) {
    engine->setStopped(true);
    return 1;
  }
  const qint64 now = progress->started.elapsed();
  if (progress->lastReport >= 0 && now - progress->lastReport < kSearchReportInterval)
    return 0;
  progress->lastReport = now;
  // The walk runs a little past the last full cylinder, and starts at 0.
  const double done = qBound(0.0, fraction, 1.0);
  if (done > 0.0)
    emit engine->updateRestTime(static_cast<uint>(now / 1000.0 * (1.0 - done) / done));
  emit engine->updateProgressBar(static_cast<int>(done * 10000), true);
  return 0;
}

part_list_node *RecoveryEngineWin32Carver::searchLostPartitions()
{
  if (disk_ == nullptr)
    return nullptr;
  part_list_node *table = disk_->arch->read_part(disk_, 0);
  setState(EngineScanning);
  const arch_ops *previous = disk_->arch;
  disk_->arch = get_arch_i386();
  // A geometry the device could not tell (one head of one sector) would make
  // every sector a cylinder: the walk would probe all of them, and every
  // boot sector would also pass for the backup at a volume's end.
  const chs_geometry_t &geometry = disk_->chs_geometry;
  if (disk_->autodetect != 0 || (geometry.heads_per_cylinder <= 1 && geometry.sectors_per_head <= 1))
    settleGeometryFromSector0(disk_);
  SearchProgress progress{this, QElapsedTimer(), -1};
  progress.started.start();
  part_list_node *found = search_part(disk_, table, 1, 1, readGate(), searchProgress, &progress);
  found = search_part_finish(disk_, found, 2);
  disk_->arch = previous;
  if (found == nullptr)
    return table;
  part_list_free(table);
  return found;
}
