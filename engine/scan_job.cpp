/*
 * Runs one scan, or the reload of a saved one, from start to end. beginScan replaces the tree and
 * the engines and chooses the session file, a run method for the mode drives the engines, and
 * endScan completes the file and announces the end. With loadSavedResult set the same path is
 * taken, but startScan is left out and endScan fills the tree from the session file. Step totals
 * gather in the job context; endScan writes them into the file's header, and saveSessionResult
 * uses them to decide which file stays.
 */
#include "engine/scan_job.h"

#include <QCoreApplication>

#include "engine/folder_names.h"
#include "engine/image_partitions.h"
#include "engine/job_channel.h"
#include "engine/recovery_engine.h"
#include "engine/recovery_engine_table.h"
#include "engine/recovery_job_context.h"
#include "engine/recovery_thread_io.h"
#include "engine/session_file.h"
#include "engine/volume.h"
#include "engine/vfs_tree.h"

namespace {

// Slots 0 and 1 hold the engines of the scanned volume itself.
const int kFirstImagePartitionSlot = 2;

// Deep scanning is the absence of the fast flag: a scan that is not deep, on a known file system,
// gets EngineModeFilesKnownFileSystem | EngineModeFastScan.
EngineModeFlags filesCarvingFlags(bool deep, bool fileSystemKnown)
{
  EngineModeFlags flags = fileSystemKnown ? EngineModeFilesKnownFileSystem : EngineModeFilesUnknownFileSystem;
  return deep ? flags : flags | EngineModeFastScan;
}

}  // namespace

bool ScanJob::beginScan(bool namesRootStep)
{
  if (channel_->cancelled())
    return false;
  RecoveryJobContext &job = *context_;
  Volume *volume = job.selectedVolume;
  const bool loading = job.loadSavedResult != 0;
  const int wizardMode = job.wizardMode;

  // The registry points into the tree about to be replaced, and the engines
  // about to be replaced point into it until they are gone.
  std::unique_ptr<VFSDirNode> previousRoot = std::move(job.rootFolder);
  // The old tree now hangs on the local pointer alone, so it is destroyed when this method
  // returns, after the create calls below have replaced the engines.
  if (previousRoot)
    context_->foundFiles.clear();
  job.rootFolder = std::make_unique<VFSDirNode>(volumeRootFolderName(volume), job.tree);
  root_ = job.rootFolder.get();
  if (namesRootStep)
    emit channel_->stepChanged(1, root_->name);

  sessionFile_.close();
  // A new scan writes beside the saved result, which it replaces only once
  // it is known to be worth keeping (see endScan).
  sessionFile_.setFileName(loading ? sessionFilePath(wizardMode) : sessionFilePath(wizardMode) + QLatin1String(".new"));
  job.keptSavedResult = false;
  fileSystemName_.clear();
  if (loading) {
    emit channel_->initProgressDialog(QCoreApplication::translate("RdkRecoveryThread", "Please wait while displaying scanned results..."), true);
  } else {
    // ReadWrite does not truncate, so a file left by an earlier scan has to go first. The
    // placeholder header written next reserves the space that endScan fills in once the totals are
    // known; the records follow behind it. If the file cannot be opened, the scan still runs,
    // without a result device.
    QFile::remove(sessionFile_.fileName());
    if (sessionFile_.open(QIODevice::ReadWrite))
      writeVolumeDescriptor(volume, &sessionFile_, ScanSummary(), wizardMode, job.deepScan, true);
    fileSystemName_ = volumeFileSystemName(volume);
    emit channel_->initProgressDialog(QCoreApplication::translate("RdkRecoveryThread", "Please wait while calculating sector size..."), true);
  }

  // The folders join the root before their engines fill them; the GUI learns
  // of each when it is announced.
  fileSystemFolder_ = nullptr;
  rawFilesFolder_ = nullptr;
  // This has to come before the folder tests below, which depend on imagePartitions_. With
  // partitions present fileSystemFolder_ stays null, and runFilesScan takes the other path before
  // using it.
  takeImagePartitions();
  // A whole-disk image lists each of its partitions into a folder of its own.
  if (wizardMode == WizardModeFiles && !imagePartitions_)
    fileSystemFolder_ = root_->appendFolder(QLatin1String(kFileSystemFolder));
  if (wizardMode == WizardModeFiles || wizardMode == WizardModePhotos)
    rawFilesFolder_ = root_->appendFolder(QLatin1String(kRawFilesFolder));

  const RecoveryEngineRoles listing = context_->engines.create(RecoveryEngineKindListing, volume, 0);
  const RecoveryEngineRoles carving = context_->engines.create(RecoveryEngineKindCarving, volume, 1);
  listingEngine_ = listing.engine;
  listingClaims_ = listing.listingClaims;
  carvingEngine_ = carving.engine;
  unclaimedCarving_ = carving.unclaimedCarving;
  // Either engine may be null here; the run methods test for that before they use one.
  for (RecoveryEngine *engine : {listingEngine_, carvingEngine_})
    if (engine)
      channel_->connectEngine(engine);
  return true;
}

void ScanJob::prepareScanEngine(RecoveryEngine *engine, EngineModeFlags flags)
{
  channel_->setCurrentEngine(engine);
  // A saved result is shown by reading the session file back: its engines
  // only open their volumes.
  engine->setModeFlags(context_->loadSavedResult != 0 ? EngineModeLoadResults : flags);
  engine->prepareScan();
  // On a reload sessionFile_ has been given a name but not opened, so the engine gets no device
  // and cannot write into the saved result.
  engine->setResultDevice(sessionFile_.isOpen() ? &sessionFile_ : nullptr);
  context_->setCurrentEngine(engine);
}

void ScanJob::run()
{
  // A job cancelled this early has replaced nothing, so endScan is skipped along with its
  // announcement.
  if (!beginScan(true))
    return;
  if (context_->wizardMode == WizardModePhotos)
    runPhotosScan();
  else
    runFilesScan();
  endScan();
}

void ScanJob::takeImagePartitions()
{
  RecoveryJobContext &job = *context_;
  // Engines of the last scan's partitions point into the partitions about to go.
  if (const Volume *previous = job.imagePartitionsDisk.get()) {
    // An engine belongs to the old partitions when its volume's parent disk is the old disk; the
    // engines of the image itself stay open. The closing has to be finished before the reset below
    // destroys that disk.
    for (int slot = 0; slot < kRecoveryEngineSlots; slot++) {
      const RecoveryEngine *engine = context_->engines.at(slot);
      if (engine && engine->volume() && engine->volume()->parentDisk() == previous)
        context_->engines.close(slot);
    }
    job.imagePartitionsDisk.reset();
  }
  Volume *volume = job.selectedVolume;
  if (job.wizardMode == WizardModeFiles && volume && volume->kind() == VolumeImage)
    job.imagePartitionsDisk.reset(makeImagePartitionsDisk(volume));
  // A null disk here sends runFilesScan down its path with one listing engine and one carving
  // engine.
  imagePartitions_ = job.imagePartitionsDisk.get();
}

void ScanJob::runImagePartitionsScan()
{
  RecoveryJobContext &job = *context_;
  const bool loading = job.loadSavedResult != 0;
  RecoveryEngine *carving = carvingEngine_;
  if (!carving)
    return;
  // The carving engine runs last but is prepared first, so it is ready when carveWhatListingMissed
  // hands it ranges. Each prepareScanEngine in the loop then makes a listing engine the current
  // one, which is why the carving engine is made current again after the loop.
  prepareScanEngine(carving, filesCarvingFlags(job.deepScan != 0, !fileSystemName_.isEmpty()));
  if (!loading)
    emit channel_->initProgressDialog(QString(), false);

  bool stopped = false;
  for (int i = 0; i < imagePartitions_->partitionCount() && !stopped && !channel_->cancelled(); i++) {
    const int slot = kFirstImagePartitionSlot + i;
    Volume *partition = imagePartitions_->partitionAt(i);
    // Partition 0 takes slot 2, partition 1 slot 3, and so on. Partitions beyond the last slot get
    // no listing, but the image is still carved after the loop.
    if (slot >= kRecoveryEngineSlots)
      break;
    const QString name = volumeDevicePath(partition);
    // A reload makes and announces these folders too, before endScan reads the records back into
    // the tree.
    VFSDirNode *partitionFolder = root_->appendFolder(name);
    VFSDirNode *fileSystem = partitionFolder->appendFolder(QLatin1String(kFileSystemFolder));
    channel_->announceTopFolder(name, partitionFolder);
    const RecoveryEngineRoles made = context_->engines.create(RecoveryEngineKindListing, partition, slot);
    RecoveryEngine *listing = made.engine;
    if (!listing)
      break;
    channel_->connectEngine(listing);
    prepareScanEngine(listing, EngineModeListing);
    if (!loading) {
      addStepSummary(listing, listing->startScan(fileSystem));
      // An image of more partitions is carved whole: nothing to add.
      if (imagePartitions_->partitionCount() == 1)
        carveWhatListingMissed(made.listingClaims);
    }
    // Ends the loop and also keeps the carving step from starting.
    stopped = listing->stopped();
    // endScan releases the session file for slots 0 and 1 alone, so the engine of a partition has
    // to let go of it here.
    listing->setResultDevice(nullptr);
    listing->clearFlags();
    listing->setState(EngineIdle);
  }
  if (stopped)
    return;
  channel_->setCurrentEngine(carving);
  context_->setCurrentEngine(carving);
  channel_->announceTopFolder(QLatin1String(kRawFilesFolder), rawFilesFolder_);
  if (!loading)
    addStepSummary(carving, carving->startScan(rawFilesFolder_));
  carving->setState(EngineIdle);
}

void ScanJob::runFilesScan()
{
  if (imagePartitions_) {
    runImagePartitionsScan();
    return;
  }
  RecoveryJobContext &job = *context_;
  const bool loading = job.loadSavedResult != 0;
  RecoveryEngine *listing = listingEngine_;
  RecoveryEngine *carving = carvingEngine_;
  if (!listing || !carving)
    return;

  prepareScanEngine(listing, EngineModeListing);
  channel_->announceTopFolder(QLatin1String(kFileSystemFolder), fileSystemFolder_);
  prepareScanEngine(carving, filesCarvingFlags(job.deepScan != 0, !fileSystemName_.isEmpty()));
  // Preparing the carving engine made it the channel's current one; the listing runs first, so the
  // channel is turned back to it.
  channel_->setCurrentEngine(listing);

  if (!loading) {
    emit channel_->initProgressDialog(QString(), false);
    // A volume with neither a file-system name nor a device path is not listed and goes on to
    // carving.
    if (!fileSystemName_.isEmpty() || volumeDevicePath(job.selectedVolume) != QLatin1String(kNoLetter))
      addStepSummary(listing, listing->startScan(fileSystemFolder_));
    carveWhatListingMissed(listingClaims_);
  }
  listing->setState(EngineIdle);

  // A stop during the listing ends the whole scan: the carving step is not started and "Raw Files"
  // is not announced.
  if (listing->stopped())
    return;
  channel_->setCurrentEngine(carving);
  channel_->announceTopFolder(QLatin1String(kRawFilesFolder), rawFilesFolder_);
  if (!loading)
    addStepSummary(carving, carving->startScan(rawFilesFolder_));
  carving->setState(EngineIdle);
}

void ScanJob::runPhotosScan()
{
  RecoveryJobContext &job = *context_;
  const bool loading = job.loadSavedResult != 0;
  RecoveryEngine *carving = carvingEngine_;
  if (!carving)
    return;

  prepareScanEngine(carving, fileSystemName_.isEmpty() ? EngineModePhotosUnknownFileSystem
                                                       : EngineModePhotosKnownFileSystem);
  channel_->announceTopFolder(QLatin1String(kRawFilesFolder), rawFilesFolder_);
  if (!loading) {
    emit channel_->initProgressDialog(QString(), false);
    addStepSummary(carving, carving->startScan(rawFilesFolder_));
  }
  carving->setState(EngineIdle);
}

void ScanJob::carveWhatListingMissed(const ListingClaims *listing)
{
  // The live files of a folder the listing could not read are neither
  // listed nor in free space: what no listed file holds is carved too.
  ClaimedRanges claimed;
  // Without both roles, or when the listing reports no unread folder, the carving engine keeps its
  // ordinary range.
  if (listing && unclaimedCarving_ && listing->claimsAfterUnreadFolders(&claimed))
    unclaimedCarving_->carveUnclaimedToo(claimed);
}

void ScanJob::addStepSummary(RecoveryEngine *engine, ScanSummary step)
{
  // Any one of these signs marks the step as stopped. Missing one would let saveSessionResult take
  // a partial scan for a finished one and replace a better result with it.
  step.stopped = step.stopped || engine->stopped() || engine->cancelRequested() || channel_->stopRequested();
  addScanSummary(context_->totals, step);
}

void ScanJob::saveSessionResult()
{
  RecoveryJobContext &job = *context_;
  const QString saved = sessionFilePath(job.wizardMode);
  // A scan that searched nothing has no result; one cut short never takes
  // the place of a finished one.
  VolumeDescriptor previous;
  const bool finishedSaved = readVolumeDescriptor(saved, &previous) && !previous.totals.stopped;
  // A failed scan's file is always dropped. A stopped scan gives way to a finished result, but
  // replaces a stopped or unreadable one. keptSavedResult is set only if a finished result is
  // still there.
  if (!job.totals.failure.isEmpty() || (job.totals.stopped && finishedSaved)) {
    QFile::remove(sessionFile_.fileName());
    job.keptSavedResult = finishedSaved;
    return;
  }
  // QFile::rename does not overwrite an existing file, so the old result has to be removed first.
  QFile::remove(saved);
  QFile::rename(sessionFile_.fileName(), saved);
}

void ScanJob::endScan()
{
  RecoveryJobContext &job = *context_;
  job.savedResult = SavedResultLoad();
  if (job.loadSavedResult) {
    loadSessionResults(sessionFile_.fileName(), root_, context_->foundFiles, channel_, &job.savedResult);
    emit channel_->initProgressDialog(QString(), false);
  } else if (sessionFile_.isOpen()) {
    // The final header is as long as the placeholder, so writing it at offset 0 leaves the records
    // behind it untouched. The file is closed before saveSessionResult renames or removes it.
    sessionFile_.seek(0);
    writeVolumeDescriptor(job.selectedVolume, &sessionFile_, job.totals, job.wizardMode, job.deepScan, false);
    sessionFile_.close();
    saveSessionResult();
  }
  for (RecoveryEngine *engine : {context_->engines.at(0), context_->engines.at(1)})
    if (engine) {
      engine->setResultDevice(nullptr);
      engine->clearFlags();
    }
  noteReadErrors();
  // A cancelled job still completes its session file above, but does not announce an end.
  if (!channel_->cancelled())
    channel_->announceScanEnd(true);
}
