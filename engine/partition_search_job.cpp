/*
 * Runs a lost-partition search over the selected disk, then scans each partition it found. The
 * search leaves its list in the job context, with a disk built from it, and scanFoundPartitions
 * walks the two side by side. When a saved result is loaded, the search and the scans are skipped
 * and the list already in the context is used, but folders and engines are still made for its
 * partitions. Progress, messages and new folders go out through the channel, and a stop is noticed
 * between steps.
 */
#include "engine/partition_search_job.h"

#include <QCoreApplication>

#include "disk/io/lists.h"
#include "disk/tables/part_desc.h"
#include "engine/folder_names.h"
#include "engine/job_channel.h"
#include "engine/recovery_engine.h"
#include "engine/recovery_engine_table.h"
#include "engine/recovery_job_context.h"
#include "engine/recovery_thread_io.h"
#include "engine/session_file.h"
#include "engine/volume.h"
#include "engine/vfs_tree.h"

void PartitionSearchJob::run()
{
  // Leaving here keeps the results of the last search, which are freed further down.
  if (channel_->cancelled())
    return;
  RecoveryJobContext &job = *context_;
  Volume *disk = job.selectedVolume;
  const bool loading = job.loadSavedResult != 0;

  emit channel_->stepChanged(0, volumeName(disk));
  if (!loading && (job.foundPartitions || job.foundPartitionsDisk)) {
    // A search run again replaces what the last one found. The engines made
    // for those partitions point into them, so they go first.
    context_->engines.closeAll();
    delete job.foundPartitionsDisk;
    job.foundPartitionsDisk = nullptr;
    part_list_free(job.foundPartitions);
    job.foundPartitions = nullptr;
  }
  const RecoveryEngineRoles made = context_->engines.create(RecoveryEngineKindCarving, disk, 1);
  RecoveryEngine *search = made.engine;
  if (!search || !made.partitionSearch)
    return;
  channel_->connectEngine(search);
  search->setModeFlags(EngineModeLostPartitionSearch);
  channel_->setCurrentEngine(search);
  search->prepareScan();

  if (!loading) {
    part_list_node *found = made.partitionSearch->searchLostPartitions();
    search->setState(EngineIdle);
    emit channel_->splashScreenClosed();
    // A stopped search may still return a list. It has not been handed to the job yet, so it is
    // freed here and no part of it is scanned.
    if (!found || search->stopped()) {
      part_list_free(found);
      channel_->showMessage(QStringList(QCoreApplication::translate("RdkRecoveryThread", "Sorry!\nCould not find any lost partitions!")),
                            1, false);
      channel_->announceScanEnd(false);
      return;
    }
    job.foundPartitionsDisk = newFoundPartitionsDisk(disk, found);
    writeLostPartitionList(found);
    // The job keeps the list from here on, and the next search frees it.
    job.foundPartitions = found;
  }

  // endScan is reached only when beginScan succeeded.
  if (!beginScan(false))
    return;
  scanFoundPartitions();
  endScan();
}

void PartitionSearchJob::scanFoundPartitions()
{
  RecoveryJobContext &job = *context_;
  const bool loading = job.loadSavedResult != 0;
  int slot = 0;
  // `slot` counts the partitions accepted, not the nodes walked: if the second of three nodes is
  // of another kind, the first and third get slots 0 and 1.
  for (part_list_node *node = job.foundPartitions; node && slot < DiskVolume::kMaxPartitions; node = node->next) {
    part_desc *partition = node->part;
    // The found-partitions disk holds exactly these, in list order, so the
    // slot is also the index of the partition's volume.
    if (!partition || !isFoundPartitionKind(partition->upart_type))
      continue;
    Volume *partitionVolume = foundPartitionVolume(job.foundPartitionsDisk, slot);
    if (!partitionVolume)
      break;
    const QString name = volumeDevicePath(partitionVolume);
    emit channel_->stepChanged(1, name);
    emit channel_->progressChanged(0, true);
    VFSDirNode *partitionFolder = root_->appendFolder(name);
    VFSDirNode *fileSystem = partitionFolder->appendFolder(QLatin1String(kFileSystemFolder));
    VFSDirNode *rawFiles = partitionFolder->appendFolder(QLatin1String(kRawFilesFolder));
    channel_->announceTopFolder(name, partitionFolder);

    const RecoveryEngineRoles made = context_->engines.create(RecoveryEngineKindCarving, partitionVolume, slot);
    RecoveryEngine *engine = made.engine;
    DirectoryReader *reader = made.directoryReader;
    // Moved on only after the volume and the engine were made with this slot.
    slot++;
    if (!engine || !reader)
      break;
    channel_->connectEngine(engine);
    reader->setPartition(partition);
    prepareScanEngine(engine, EngineModeFilesKnownFileSystem);
    if (!loading) {
      emit channel_->initProgressDialog(QString(), false);
      // A kind that is not listed goes straight to carving, and a stop during the listing keeps
      // the carving from starting.
      if (isListedFoundPartitionKind(partition->upart_type))
        addStepSummary(engine, reader->listDirectory(fileSystem));
      if (!engine->stopped())
        addStepSummary(engine, engine->startScan(rawFiles));
    }
    // Taken before the engine is put back to idle, while it is still as the scan left it.
    const bool stopped = engine->stopped();
    engine->setResultDevice(nullptr);
    engine->clearFlags();
    engine->setState(EngineIdle);
    // A stop ends the whole walk, so the partitions after this one get no folder.
    if (stopped || channel_->cancelled())
      break;
  }
}
