// A Files or Photos Recovery scan, or the reload of a saved one: the listing
// engine lists the file system into "File System", the carving engine carves
// into "Raw Files", and the session file keeps what they found.
#pragma once

#include <QFile>
#include <QString>

#include "engine/worker_job.h"

class ListingClaims;
class RecoveryEngine;
class UnclaimedSpaceCarving;
class VFSDirNode;
class Volume;
struct ScanSummary;

class ScanJob : public WorkerJob {
public:
  using WorkerJob::WorkerJob;
  void run() override;

protected:
  // The common beginning of the scan modes: session file, root folder, both
  // engines; with `namesRootStep`, the root's name is shown as the step.
  // False when the job was cancelled before it began.
  bool beginScan(bool namesRootStep);
  // Makes `engine` the one a cancel or stop reaches and the one the window
  // shows, with the session file for its results, and prepares it to scan in
  // `flags`.
  void prepareScanEngine(RecoveryEngine *engine, quint32 flags);
  // Adds a scan step's totals, marked stopped when its engine was stopped.
  void addStepSummary(RecoveryEngine *engine, ScanSummary step);
  void endScan();
  // Puts the new session file in the saved one's place, unless the scan
  // failed, or was stopped while a finished result is saved.
  void saveSessionResult();

  VFSDirNode *root_ = nullptr;

private:
  void runFilesScan();
  // Files Recovery of a whole-disk image: each partition the listing engine
  // reads is listed into a folder of its own, then the image is carved.
  void runImagePartitionsScan();
  // The partitions of a whole-disk image for a Files Recovery of it; none
  // for another volume or mode.
  void takeImagePartitions();
  void runPhotosScan();
  // Has the carving engine carve what `listing` may have missed, when it
  // could not read part of a folder; the engine's partition is the listed one.
  void carveWhatListingMissed(const ListingClaims *listing);

  QFile sessionFile_;
  QString fileSystemName_;
  VFSDirNode *fileSystemFolder_ = nullptr;
  VFSDirNode *rawFilesFolder_ = nullptr;
  RecoveryEngine *listingEngine_ = nullptr;
  RecoveryEngine *carvingEngine_ = nullptr;
  ListingClaims *listingClaims_ = nullptr;
  UnclaimedSpaceCarving *unclaimedCarving_ = nullptr;
  // The partitions of the whole-disk image being scanned (the job context
  // owns them); their listing engines sit in the slots after the image's two.
  Volume *imagePartitions_ = nullptr;
};
