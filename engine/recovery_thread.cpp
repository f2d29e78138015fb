#include "engine/recovery_thread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaMethod>

#include "engine/file_recovery_job.h"
#include "engine/image_creation_job.h"
#include "engine/partition_search_job.h"
#include "engine/recovery_engine.h"
#include "engine/recovery_engine_table.h"
#include "engine/recovery_job_context.h"
#include "engine/scan_job.h"
#include "platform/fault_trap.h"

RdkRecoveryThread::RdkRecoveryThread(RecoveryJobContext *context, QObject *parent)
    : QThread(parent), context_(context), channel_(&context->pause)
{
  // Sent on from the worker, as the job sends them: each crosses to the GUI
  // thread once, in the order the job sent them.
  const auto direct = Qt::DirectConnection;
  connect(&channel_, &JobChannel::progressChanged, this, &RdkRecoveryThread::updateProgressBarInThread, direct);
  connect(&channel_, &JobChannel::restTimeChanged, this, &RdkRecoveryThread::updateRestTimeInThread, direct);
  connect(&channel_, &JobChannel::stepChanged, this, &RdkRecoveryThread::updateProgressStepsDesLabelInThread, direct);
  connect(&channel_, &JobChannel::initProgressDialog, this, &RdkRecoveryThread::displayInitProgressDlg, direct);
  connect(&channel_, &JobChannel::splashScreenClosed, this, &RdkRecoveryThread::CloseSplashScreenInThread, direct);
  connect(&channel_, &JobChannel::recoveryProgress, this, &RdkRecoveryThread::updateRecProgressBarInThread, direct);
  connect(&channel_, &JobChannel::recoveryProgress, this, &RdkRecoveryThread::gatherRecoveryProgress, direct);
  connect(&channel_, &JobChannel::recoveryFinished, this, &RdkRecoveryThread::FinishRecoveryInThread, direct);
  connect(&channel_, &JobChannel::targetRequested, this, &RdkRecoveryThread::ReSelectTargetDirInThread, direct);
  connect(&channel_, &JobChannel::imageProgress, this, &RdkRecoveryThread::updateImageCreationProgressBarInThread,
          direct);
  connect(&channel_, &JobChannel::imageCreationFinished, this, &RdkRecoveryThread::FinishImageCreationInThread,
          direct);
  // One per found file: they go to the GUI thread in batches, not as an
  // event each.
  connect(&channel_, &JobChannel::announced, this, &RdkRecoveryThread::queueFileSignal, direct);
  // Run where the job sends it, so a message that holds the job holds it there.
  connect(&channel_, &JobChannel::message, this, &RdkRecoveryThread::relayEngineMessage, direct);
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
  // A pause outliving the worker would hold the next job of the wizard.
  Pause(false);
  if (!isRunning())
    return;
  channel_.cancel();
  if (RecoveryEngine *engine = channel_.currentEngine())
    engine->setCancelRequested(true);
  channel_.releaseTargetWait();
  messages_.giveUpAll();
  wait();
}

bool RdkRecoveryThread::isPaused() const
{
  return context_->pause.isClosed();
}

void RdkRecoveryThread::Pause(bool pause)
{
  context_->pause.setClosed(pause);
}

void RdkRecoveryThread::Cancel()
{
  // A job that is not running has nothing to cancel; a flag left set would
  // end the next job before it began.
  if (!isRunning())
    return;
  channel_.cancel();
  waitForEngineStop();
}

void RdkRecoveryThread::Stop()
{
  if (!isRunning())
    return;
  // The worker may be between two engines: the one it makes current next
  // must hear of the stop too.
  channel_.requestStop();
  messages_.giveUpAll();
  // A request for another target folder counts as declined: whoever was to
  // answer it may be gone.
  if (!channel_.releaseTargetWait())
    waitForEngineStop();
}

void RdkRecoveryThread::resetForNewJob()
{
  if (isRunning())
    return;
  channel_.clearRequests();
  channel_.setCurrentEngine(nullptr);
}

void RdkRecoveryThread::SetCurrentRootInRecThread(VFSFolderId folder)
{
  if (RecoveryEngine *engine = channel_.currentEngine())
    engine->setCurrentRoot(folder);
}

void RdkRecoveryThread::waitForEngineStop()
{
  // A worker held at a message would never reach the engine's next check.
  messages_.giveUpAll();
  RecoveryEngine *engine = channel_.currentEngine();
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
  if (hold && !channel_.cancelled() && !channel_.stopRequested())
    messages_.waitFor(ticket);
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

void RdkRecoveryThread::gatherRecoveryProgress(quint64 value, bool fileDone)
{
  if (recoveryProgress_.add(value, fileDone))
    QMetaObject::invokeMethod(
        this, [this] { deliverRecoveryProgress(); }, Qt::QueuedConnection);
}

void RdkRecoveryThread::deliverRecoveryProgress()
{
  const RecoveryProgress progress = recoveryProgress_.take();
  emit recoveryProgressGathered(progress.files, progress.bytes, progress.pieceBytes);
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

std::unique_ptr<WorkerJob> RdkRecoveryThread::makeJob()
{
  switch (mode_) {
  case RecoveryThreadScan:
    return std::make_unique<ScanJob>(&channel_, context_);
  case RecoveryThreadRecover:
    return std::make_unique<FileRecoveryJob>(&channel_, context_);
  case RecoveryThreadPartitionRecovery:
    return std::make_unique<PartitionSearchJob>(&channel_, context_);
  case RecoveryThreadImageCreation:
    return std::make_unique<ImageCreationJob>(&channel_, context_);
  default:
    return nullptr;
  }
}

void RdkRecoveryThread::run()
{
  // A fault on this thread must find a stack to report on, even a stack overflow.
  fault_trap_thread_stack();
  context_->engines.readErrors().beginJob();
  channel_.report().readErrors = 0;
  if (std::unique_ptr<WorkerJob> job = makeJob())
    job->run();
  channel_.clearRequests();
}
