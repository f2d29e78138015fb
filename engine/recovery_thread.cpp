#include "engine/recovery_thread.h"

#include <QCoreApplication>
#include <QMetaMethod>

#include "disk/lists.h"
#include "disk/part_desc.h"
#include "engine/folder_names.h"
#include "engine/image_partitions.h"
#include "engine/recovery_engine.h"
#include "engine/recovery_engine_table.h"
#include "engine/recovery_job_context.h"
#include "engine/recovery_thread_io.h"
#include "engine/session_file.h"
#include "engine/volume.h"
#include "engine/vfs_tree.h"
#include "platform/fault_trap.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSaveFile>
#include <QTextStream>

QMutex pauseMutex;

namespace {

// Slots 0 and 1 hold the engines of the scanned volume itself.
const int kFirstImagePartitionSlot = 2;


EngineModeFlags filesCarvingFlags(bool deep, bool fileSystemKnown)
{
  EngineModeFlags flags = fileSystemKnown ? EngineModeFilesKnownFileSystem : EngineModeFilesUnknownFileSystem;
  return deep ? flags : flags | EngineModeFastScan;
}

// True when fewer than the reserve would be left after writing `size` bytes,
// a file larger than the free space included.
bool leavesLessThanReserve(quint64 freeBytes, quint64 size)
{
  return freeBytes < kRecoveryTargetReserve || freeBytes - kRecoveryTargetReserve < size;
}

}  // namespace

RdkRecoveryThread::RdkRecoveryThread(RecoveryJobContext *context, QObject *parent)
    : QThread(parent), context_(context)
{
  // Sent on the worker once isRunning() answers false: a wait for an engine
  // that was still busy when the job ended must not go on.
  connect(
      this, &QThread::finished, this,
      [this] {
        if (RecoveryEngine *engine = awaitedEngine_)
          engine->wakeSettleWaiters();
      },
      Qt::DirectConnection);
}

RdkRecoveryThread::~RdkRecoveryThread()
{
  // A pause outliving the job would keep the gate locked for every later one.
  Pause(false);
  if (!isRunning())
    return;
  cancelled_ = true;
  if (RecoveryEngine *engine = currentEngine_)
    engine->setCancelRequested(true);
  if (waitingForTarget_)
    targetPermits_.release();
  messages_.giveUpAll();
  wait();
}

void RdkRecoveryThread::pauseGate(bool on)
{
  if (on)
    pauseMutex.lock();
  else
    pauseMutex.unlock();
}

void RdkRecoveryThread::Pause(bool pause)
{
  // The mutex is not recursive and may only be unlocked by its holder, so
  // only a change of state touches it.
  if (paused_ == pause)
    return;
  paused_ = pause;
  pauseGate(pause);
}

void RdkRecoveryThread::Cancel()
{
  // A job that is not running has nothing to cancel; a flag left set would
  // end the next job before it began.
  if (!isRunning())
    return;
  cancelled_ = true;
  waitForEngineStop();
}

void RdkRecoveryThread::Stop()
{
  if (!isRunning())
    return;
  // The worker may be between two engines: the one it makes current next
  // must hear of the stop too.
  stopRequested_ = true;
  messages_.giveUpAll();
  if (!waitingForTarget_)
    waitForEngineStop();
}

void RdkRecoveryThread::resetTargetPermits(int count)
{
  targetPermits_.tryAcquire(targetPermits_.available());
  targetPermits_.release(count);
}

void RdkRecoveryThread::resetForNewJob()
{
  if (isRunning())
    return;
  cancelled_ = false;
  stopRequested_ = false;
  currentEngine_ = nullptr;
}

void RdkRecoveryThread::setCurrentEngine(RecoveryEngine *engine)
{
  currentEngine_ = engine;
  if (engine != nullptr && (cancelled_ || stopRequested_))
    engine->setCancelRequested(true);
}

void RdkRecoveryThread::SetCurrentRootInRecThread(void *folder)
{
  if (RecoveryEngine *engine = currentEngine_)
    engine->setCurrentRoot(folder);
}

void RdkRecoveryThread::waitForEngineStop()
{
  // A worker held at a message would never reach the engine's next check.
  messages_.giveUpAll();
  RecoveryEngine *engine = currentEngine_;
  // An engine a finished job left behind may still hold a busy state (a
  // recovery leaves engines past slot 1 recovering); with no job there is
  // nothing to wait for, and a request left set would stop the next job.
  if (!engine || !isRunning())
    return;
  engine->setCancelRequested(true);
  awaitedEngine_ = engine;
  engine->waitUntilSettled([this] { return isRunning(); });
  awaitedEngine_ = nullptr;
}

void RdkRecoveryThread::relayEngineMessage(const QStringList &texts, quint8 kind, bool hold)
{
  if (QThread::currentThread() == thread()) {
    emit displayEngineMessageDlgInThread(texts, kind, hold);
    return;
  }
  // With no one to show it, nobody could answer.
  hold = hold && isSignalConnected(QMetaMethod::fromSignal(&RdkRecoveryThread::displayEngineMessageDlgInThread));
  const quint64 ticket = hold ? messages_.open() : 0;
  QMetaObject::invokeMethod(
      this,
      [this, texts, kind, hold, ticket] {
        if (hold && !messages_.isOpen(ticket))
          return;
        emit displayEngineMessageDlgInThread(texts, kind, hold);
        if (hold)
          messages_.answer(ticket);
      },
      Qt::QueuedConnection);
  if (hold && !cancelled_ && !stopRequested_)
    messages_.waitFor(ticket);
}

void RdkRecoveryThread::connectEngine(RecoveryEngine *engine)
{
  // Sent on from the worker, as the job's own signals are: each crosses to
  // the GUI thread once, in the order the job sent them.
  connect(engine, &RecoveryEngine::updateProgressBar, this, &RdkRecoveryThread::updateProgressBarInThread,
          Qt::DirectConnection);
  connect(engine, &RecoveryEngine::updateRestTime, this, &RdkRecoveryThread::updateRestTimeInThread,
          Qt::DirectConnection);
  // One of each per found file: they go to the GUI thread in batches, not
  // as an event each.
  connect(engine, &RecoveryEngine::updateDirTree, this, &RdkRecoveryThread::queueDirTreeUpdate, Qt::DirectConnection);
  connect(
      engine, &RecoveryEngine::updateFileList, this,
      [this](const QString &name, quint8 kind, void *folder) {
        queueFileSignal({name, folder, kind, FileSignal::FileList});
      },
      Qt::DirectConnection);
  // Run where the engine sends it, so a message that holds the job holds it there.
  connect(engine, &RecoveryEngine::displayEngineMessageDlg, this, &RdkRecoveryThread::relayEngineMessage,
          Qt::DirectConnection);
}

void RdkRecoveryThread::queueDirTreeUpdate(const QString &fullPath, quint8 kind, void *folder)
{
  queueFileSignal({fullPath, folder, kind, FileSignal::FolderTree});
}

void RdkRecoveryThread::queueFileSignal(FileSignal entry)
{
  // An engine run on the GUI thread reports as it goes.
  if (QThread::currentThread() == thread()) {
    emitFileSignal(entry);
    return;
  }
  if (std::shared_ptr<FileSignalQueue::Batch> batch = fileSignals_.push(std::move(entry)))
    QMetaObject::invokeMethod(
        this, [this, batch] { deliverFileSignals(batch); }, Qt::QueuedConnection);
}

void RdkRecoveryThread::deliverFileSignals(const std::shared_ptr<FileSignalQueue::Batch> &batch)
{
  backlog_.append(fileSignals_.take(batch));
  deliverBacklog(kDeliverySliceMs);
}

void RdkRecoveryThread::deliverBacklog(qint64 sliceMs)
{
  const quint64 generation = fileSignals_.generation();
  QElapsedTimer slice;
  slice.start();
  FileSignal entry;
  while (backlog_.takeNext(&entry)) {
    emitFileSignal(entry);
    // A slot released the tree the rest of the backlog names.
    if (fileSignals_.generation() != generation)
      return;
    if (sliceMs >= 0 && slice.elapsed() >= sliceMs && !backlog_.isEmpty()) {
      // The rest goes after whatever else the window has to do.
      if (!continuationPosted_) {
        continuationPosted_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
              continuationPosted_ = false;
              deliverBacklog(kDeliverySliceMs);
            },
            Qt::QueuedConnection);
      }
      return;
    }
  }
}

void RdkRecoveryThread::flushFileSignals()
{
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  deliverBacklog(-1);
}

void RdkRecoveryThread::emitFileSignal(const FileSignal &entry)
{
  switch (entry.sort) {
  case FileSignal::FileList:
    emit updateFileListInThread(entry.text, entry.kind, entry.folder);
    break;
  case FileSignal::FolderTree:
    emit updateDirTreeInThread(entry.text, entry.kind, entry.folder);
    break;
  case FileSignal::TopFolder:
    emit updateTopLevelItemNameInThread(entry.text, entry.folder);
    break;
  case FileSignal::ScanFinished:
    emit FinishScanningInThread();
    break;
  case FileSignal::ScanStopped:
    emit StopScanningInThread();
    break;
  }
}

void RdkRecoveryThread::discardQueuedFileSignals()
{
  fileSignals_.discard();
  backlog_.discardRecords();
}

void RdkRecoveryThread::announceTopFolder(const QString &name, void *folder)
{
  queueFileSignal({name, folder, 0, FileSignal::TopFolder});
}

void RdkRecoveryThread::connectImageEngine(RecoveryEngine *engine)
{
  connect(engine, &RecoveryEngine::updateImageCreationProgressBar, this,
          &RdkRecoveryThread::updateImageCreationProgressBarInThread, Qt::DirectConnection);
  connect(engine, &RecoveryEngine::displayEngineMessageDlg, this, &RdkRecoveryThread::relayEngineMessage,
          Qt::DirectConnection);
}

void RdkRecoveryThread::run()
{
  // A fault on this thread must find a stack to report on, even a stack overflow.
  fault_trap_thread_stack();
  // The engines count from their start; a job may make new ones.
  readErrorsAtStart_ = engineReadErrors();
  lastJobReadErrors_ = 0;
  switch (mode_) {
  case RecoveryThreadScan:
    runScan();
    break;
  case RecoveryThreadRecover:
    runRecovery();
    break;
  case RecoveryThreadPartitionRecovery:
    runPartitionRecovery();
    break;
  case RecoveryThreadImageCreation:
    runImageCreation();
    break;
  default:
    break;
  }
  // The requests were for this job; the next one starts afresh.
  cancelled_ = false;
  stopRequested_ = false;
}

bool RdkRecoveryThread::beginScan()
{
  if (cancelled_)
    return false;
  RecoveryJobContext &job = *context_;
  Volume *volume = job.selectedVolume;
  const bool loading = job.loadSavedResult != 0;
  const int wizardMode = job.wizardMode;

  // The registry points into the tree about to be replaced, and the engines
  // about to be replaced point into it until they are gone.
  std::unique_ptr<VFSDirNode> previousRoot = std::move(job.rootFolder);
  if (previousRoot)
    foundFileRegistry.clear();
  job.rootFolder = std::make_unique<VFSDirNode>(volumeRootFolderName(volume), nullptr);
  root_ = job.rootFolder.get();
  if (mode_ == RecoveryThreadScan)
    emit updateProgressStepsDesLabelInThread(1, root_->name);

  sessionFile_.close();
  sessionFile_.setFileName(sessionFilePath(wizardMode));
  fileSystemName_.clear();
  if (loading) {
    emit displayInitProgressDlg(QCoreApplication::translate("RdkRecoveryThread", "Please wait while displaying scanned results..."), true);
  } else {
    QFile::remove(sessionFile_.fileName());
    if (sessionFile_.open(QIODevice::ReadWrite))
      writeVolumeDescriptor(volume, &sessionFile_, ScanSummary(), wizardMode, job.deepScan, true);
    fileSystemName_ = volumeFileSystemName(volume);
    emit displayInitProgressDlg(QCoreApplication::translate("RdkRecoveryThread", "Please wait while calculating sector size..."), true);
  }

  // The engines are handed the folders they fill, so a folder joins the root
  // when its engine is made; the GUI learns of it when it is announced.
  fileSystemFolder_ = nullptr;
  rawFilesFolder_ = nullptr;
  takeImagePartitions();
  // A whole-disk image lists each of its partitions into a folder of its own.
  if (wizardMode == WizardModeFiles && !imagePartitions_)
    fileSystemFolder_ = root_->appendFolder(QLatin1String(kFileSystemFolder));
  if (wizardMode == WizardModeFiles || wizardMode == WizardModePhotos)
    rawFilesFolder_ = root_->appendFolder(QLatin1String(kRawFilesFolder));

  listingEngine_ = createRecoveryEngine(RecoveryEngineKindListing, volume,
                                        fileSystemFolder_ ? fileSystemFolder_ : root_, QString(), 0);
  carvingEngine_ = createRecoveryEngine(RecoveryEngineKindCarving, volume,
                                        rawFilesFolder_ ? rawFilesFolder_ : root_, QString(), 1);
  for (RecoveryEngine *engine : {listingEngine_, carvingEngine_})
    if (engine)
      connectEngine(engine);
  return true;
}

void RdkRecoveryThread::prepareScanEngine(RecoveryEngine *engine, EngineModeFlags flags)
{
  setCurrentEngine(engine);
  engine->setWorker(this);
  // A saved result is shown by reading the session file back: its engines
  // only open their volumes.
  engine->setModeFlags(context_->loadSavedResult != 0 ? EngineModeLoadResults : flags);
  engine->prepareScan();
  engine->setResultDevice(sessionFile_.isOpen() ? &sessionFile_ : nullptr);
  context_->setCurrentEngine(engine);
}

void RdkRecoveryThread::runScan()
{
  if (!beginScan())
    return;
  if (context_->wizardMode == WizardModePhotos)
    runPhotosScan();
  else
    runFilesScan();
  endScan();
}

void RdkRecoveryThread::takeImagePartitions()
{
  RecoveryJobContext &job = *context_;
  // Engines of the last scan's partitions point into the partitions about to go.
  if (const Volume *previous = job.imagePartitionsDisk.get()) {
    for (int slot = 0; slot < kRecoveryEngineSlots; slot++) {
      const RecoveryEngine *engine = engineAt(slot);
      if (engine && engine->volume() && engine->volume()->parentDisk() == previous)
        closeEngine(slot);
    }
    job.imagePartitionsDisk.reset();
  }
  Volume *volume = job.selectedVolume;
  if (job.wizardMode == WizardModeFiles && volume && volume->kind() == VolumeImage)
    job.imagePartitionsDisk.reset(makeImagePartitionsDisk(volume));
  imagePartitions_ = job.imagePartitionsDisk.get();
}

void RdkRecoveryThread::runImagePartitionsScan()
{
  RecoveryJobContext &job = *context_;
  const bool loading = job.loadSavedResult != 0;
  RecoveryEngine *carving = carvingEngine_;
  if (!carving)
    return;
  prepareScanEngine(carving, filesCarvingFlags(job.deepScan != 0, !fileSystemName_.isEmpty()));
  if (!loading)
    emit displayInitProgressDlg(QString(), false);

  bool stopped = false;
  for (int i = 0; i < imagePartitions_->partitionCount() && !stopped && !cancelled_; i++) {
    const int slot = kFirstImagePartitionSlot + i;
    Volume *partition = imagePartitions_->partitionAt(i);
    if (slot >= kRecoveryEngineSlots)
      break;
    const QString name = volumeDevicePath(partition);
    VFSDirNode *partitionFolder = root_->appendFolder(name);
    VFSDirNode *fileSystem = partitionFolder->appendFolder(QLatin1String(kFileSystemFolder));
    announceTopFolder(name, partitionFolder);
    RecoveryEngine *listing = createRecoveryEngine(RecoveryEngineKindListing, partition, fileSystem, QString(), slot);
    if (!listing)
      break;
    connectEngine(listing);
    prepareScanEngine(listing, EngineModeListing);
    if (!loading)
      addStepSummary(listing, listing->startScan(fileSystem));
    stopped = listing->stopped();
    listing->setResultDevice(nullptr);
    listing->clearFlags();
    listing->setState(EngineIdle);
  }
  if (stopped)
    return;
  setCurrentEngine(carving);
  context_->setCurrentEngine(carving);
  announceTopFolder(QLatin1String(kRawFilesFolder), rawFilesFolder_);
  if (!loading)
    addStepSummary(carving, carving->startScan(rawFilesFolder_));
  carving->setState(EngineIdle);
}

void RdkRecoveryThread::runFilesScan()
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
  announceTopFolder(QLatin1String(kFileSystemFolder), fileSystemFolder_);
  prepareScanEngine(carving, filesCarvingFlags(job.deepScan != 0, !fileSystemName_.isEmpty()));
  setCurrentEngine(listing);

  if (!loading) {
    emit displayInitProgressDlg(QString(), false);
    if (!fileSystemName_.isEmpty() || volumeDevicePath(job.selectedVolume) != QLatin1String(kNoLetter))
      addStepSummary(listing, listing->startScan(fileSystemFolder_));
  }
  listing->setState(EngineIdle);

  if (listing->stopped())
    return;
  setCurrentEngine(carving);
  announceTopFolder(QLatin1String(kRawFilesFolder), rawFilesFolder_);
  if (!loading)
    addStepSummary(carving, carving->startScan(rawFilesFolder_));
  carving->setState(EngineIdle);
}

void RdkRecoveryThread::runPhotosScan()
{
  RecoveryJobContext &job = *context_;
  const bool loading = job.loadSavedResult != 0;
  RecoveryEngine *carving = carvingEngine_;
  if (!carving)
    return;

  prepareScanEngine(carving, fileSystemName_.isEmpty() ? EngineModePhotosUnknownFileSystem
                                                       : EngineModePhotosKnownFileSystem);
  announceTopFolder(QLatin1String(kRawFilesFolder), rawFilesFolder_);
  if (!loading) {
    emit displayInitProgressDlg(QString(), false);
    addStepSummary(carving, carving->startScan(rawFilesFolder_));
  }
  carving->setState(EngineIdle);
}

void RdkRecoveryThread::addStepSummary(RecoveryEngine *engine, ScanSummary step)
{
  step.stopped = step.stopped || engine->stopped() || engine->cancelRequested() || stopRequested_;
  addScanSummary(context_->totals, step);
}

void RdkRecoveryThread::endScan()
{
  RecoveryJobContext &job = *context_;
  if (job.loadSavedResult) {
    loadSessionResults(sessionFile_.fileName(), root_, this);
    emit displayInitProgressDlg(QString(), false);
  } else if (sessionFile_.isOpen()) {
    sessionFile_.seek(0);
    writeVolumeDescriptor(job.selectedVolume, &sessionFile_, job.totals, job.wizardMode, job.deepScan, false);
    sessionFile_.close();
  }
  for (RecoveryEngine *engine : {engineAt(0), engineAt(1)})
    if (engine) {
      engine->setResultDevice(nullptr);
      engine->clearFlags();
    }
  noteJobReadErrors();
  if (!cancelled_)
    queueFileSignal({QString(), nullptr, 0, FileSignal::ScanFinished});
}

void RdkRecoveryThread::runPartitionRecovery()
{
  if (cancelled_)
    return;
  RecoveryJobContext &job = *context_;
  Volume *disk = job.selectedVolume;
  const bool loading = job.loadSavedResult != 0;

  emit updateProgressStepsDesLabelInThread(0, volumeName(disk));
  if (!loading && (job.foundPartitions || job.foundPartitionsDisk)) {
    // A search run again replaces what the last one found. The engines made
    // for those partitions point into them, so they go first.
    closeAllEngines();
    delete job.foundPartitionsDisk;
    job.foundPartitionsDisk = nullptr;
    part_list_free(job.foundPartitions);
    job.foundPartitions = nullptr;
  }
  auto searchFolder = std::make_unique<VFSDirNode>(QString(), nullptr);
  RecoveryEngine *search = createRecoveryEngine(RecoveryEngineKindCarving, disk, searchFolder.get(), QString(), 1);
  searchFolder_ = std::move(searchFolder);
  if (!search)
    return;
  connectEngine(search);
  search->setWorker(this);
  search->setModeFlags(EngineModeLostPartitionSearch);
  setCurrentEngine(search);
  search->prepareScan();

  if (!loading) {
    part_list_node *found = search->searchLostPartitions();
    search->setState(EngineIdle);
    emit CloseSplashScreenInThread();
    if (!found || search->stopped()) {
      part_list_free(found);
      relayEngineMessage(QStringList(QCoreApplication::translate("RdkRecoveryThread", "Sorry!\nCould not find any lost partitions!")),
                         1, false);
      queueFileSignal({QString(), nullptr, 0, FileSignal::ScanStopped});
      return;
    }
    job.foundPartitionsDisk = newFoundPartitionsDisk(disk, found);
    writeLostPartitionList(found);
    job.foundPartitions = found;
  }

  if (!beginScan())
    return;
  scanFoundPartitions();
  endScan();
}

void RdkRecoveryThread::scanFoundPartitions()
{
  RecoveryJobContext &job = *context_;
  const bool loading = job.loadSavedResult != 0;
  int slot = 0;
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
    emit updateProgressStepsDesLabelInThread(1, name);
    emit updateProgressBarInThread(0, true);
    VFSDirNode *partitionFolder = root_->appendFolder(name);
    VFSDirNode *fileSystem = partitionFolder->appendFolder(QLatin1String(kFileSystemFolder));
    VFSDirNode *rawFiles = partitionFolder->appendFolder(QLatin1String(kRawFilesFolder));
    announceTopFolder(name, partitionFolder);

    RecoveryEngine *engine = createRecoveryEngine(RecoveryEngineKindCarving, partitionVolume, root_, QString(), slot);
    slot++;
    if (!engine)
      break;
    connectEngine(engine);
    engine->setPartition(partition);
    prepareScanEngine(engine, EngineModeFilesKnownFileSystem);
    if (!loading) {
      emit displayInitProgressDlg(QString(), false);
      if (isListedFoundPartitionKind(partition->upart_type))
        addStepSummary(engine, engine->listDirectory(fileSystem));
      if (!engine->stopped())
        addStepSummary(engine, engine->startScan(rawFiles));
    }
    const bool stopped = engine->stopped();
    engine->setResultDevice(nullptr);
    engine->clearFlags();
    engine->setState(EngineIdle);
    if (stopped || cancelled_)
      break;
  }
}

bool RdkRecoveryThread::waitForTargetRoom(quint64 size)
{
  // Set before the request goes out, so a Stop that answers it never waits
  // for a copy that cannot start.
  waitingForTarget_ = true;
  if (leavesLessThanReserve(targetFreeBytes_, size)) {
    targetPermits_.acquire();
    emit ReSelectTargetDirInThread(size);
  }
  targetPermits_.acquire();
  waitingForTarget_ = false;
  return !cancelled_ && !stopRequested_;
}

QString RdkRecoveryThread::recoveryRelativePath(const VFSFileNode *file) const
{
  const QString folderPath = file->parent ? file->parent->fullPath() : QString();
  if (context_->wizardMode == WizardModePartition)
    return QLatin1Char('/') + folderPath + file->name;
  // A mounted partition's root text leads the path; only that prefix goes,
  // never a look-alike inside a folder name.
  const QString prefix = volumeRootTextPrefix(context_->selectedVolume);
  if (!prefix.isEmpty() && folderPath.startsWith(prefix + QLatin1Char('/')))
    return folderPath.mid(prefix.size()) + file->name;
  return folderPath + file->name;
}

quint64 RdkRecoveryThread::engineReadErrors() const
{
  quint64 total = 0;
  for (int slot = 0; slot < kRecoveryEngineSlots; slot++)
    if (RecoveryEngine *engine = engineAt(slot))
      total += engine->readErrorCount();
  return total;
}

void RdkRecoveryThread::noteJobReadErrors()
{
  const quint64 now = engineReadErrors();
  lastJobReadErrors_ = now > readErrorsAtStart_ ? now - readErrorsAtStart_ : 0;
}

QString RdkRecoveryThread::writeUnreadableList(const QString &folder) const
{
  if (unreadableFiles_.isEmpty() && unwrittenFiles_.isEmpty())
    return QString();
  QDir().mkpath(folder);
  const QString path = QDir(folder).filePath(QStringLiteral("DqRecoveredFiles unreadable.txt"));
  QSaveFile list(path);
  if (!list.open(QIODevice::WriteOnly | QIODevice::Text))
    return QString();
  QTextStream out(&list);
  out.setCodec("UTF-8");
  if (!unreadableFiles_.isEmpty()) {
    out << tr("Files the disk could not read whole; the unreadable parts were written as zeros:") << '\n';
    for (const QString &name : unreadableFiles_)
      out << name << '\n';
  }
  if (!unwrittenFiles_.isEmpty()) {
    if (!unreadableFiles_.isEmpty())
      out << '\n';
    out << tr("Files that could not be written:") << '\n';
    for (const QString &name : unwrittenFiles_)
      out << name << '\n';
  }
  out.flush();
  return list.commit() ? path : QString();
}

void RdkRecoveryThread::runRecovery()
{
  unreadableFiles_.clear();
  unwrittenFiles_.clear();
  unreadableListPath_.clear();
  for (int slot = 0; slot < kRecoveryEngineSlots; slot++) {
    if (RecoveryEngine *engine = engineAt(slot)) {
      connect(engine, &RecoveryEngine::updateRecProgressBarInEngine, this,
              &RdkRecoveryThread::updateRecProgressBarInThread,
              static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection));
      engine->setState(EngineRecovering);
    }
  }

  const QList<VFSFileNode *> files = context_->checkedFiles.values();
  for (VFSFileNode *file : files) {
    RecoveryEngine *engine = engineForFile(file);
    // A record naming an empty slot cannot be read back.
    if (!engine)
      continue;
    const quint64 size = file->size;
    if (!waitForTargetRoom(size))
      break;
    setCurrentEngine(engine);
    const QString relativePath = recoveryRelativePath(file);
    const bool written = engine->recoverFile(file, relativePath);
    if (!written && !engine->stopped() && !stopRequested_ && !cancelled_)
      unwrittenFiles_ << relativePath;
    else if (written && engine->lastFileUnreadable())
      unreadableFiles_ << relativePath;
    targetPermits_.release();
    // A file cut short by a stop, or one that could not be written, is not
    // there to count.
    if (written)
      emit updateRecProgressBarInThread(size, true);
    const quint64 freeBytes = targetFreeBytes_;
    targetFreeBytes_ = freeBytes > size ? freeBytes - size : 0;
    if (engine->stopped() || stopRequested_)
      break;
  }

  // The permit the dialog gave to start this recovery is taken back, so the
  // next recovery's wait for a new target blocks as it should.
  resetTargetPermits(0);
  if (RecoveryEngine *engine = files.isEmpty() ? nullptr : engineForFile(files.first()))
    unreadableListPath_ = writeUnreadableList(engine->targetFolder());
  for (int slot = 0; slot < kRecoveryEngineSlots; slot++) {
    if (RecoveryEngine *engine = engineAt(slot)) {
      if (slot < 2)
        engine->setState(EngineIdle);
      engine->clearFlags();
    }
  }
  noteJobReadErrors();
  emit FinishRecoveryInThread();
}

void RdkRecoveryThread::runImageCreation()
{
  RecoveryJobContext &job = *context_;
  auto imageFolder = std::make_unique<VFSDirNode>(QString(), nullptr);
  RecoveryEngine *engine =
      createRecoveryEngine(RecoveryEngineKindCarving, job.selectedVolume, imageFolder.get(), QString(), 1);
  imageFolder_ = std::move(imageFolder);
  if (!engine)
    return;
  connectImageEngine(engine);
  engine->setWorker(this);
  engine->setModeFlags(EngineModeImageCreation);
  engine->prepareScan();
  engine->setTargetFolder(job.imagePath);
  engine->setState(EngineCreatingImage);
  setCurrentEngine(engine);
  const bool created = engine->createImage();
  engine->setState(EngineIdle);
  // An image cut short is not one a later scan can trust.
  if (created && !engine->stopped())
    recordCreatedImage(job.selectedVolume, job.imagePath);
  noteJobReadErrors();
  emit FinishImageCreationInThread();
}
