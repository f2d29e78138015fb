#include "engine/job_channel.h"

#include "engine/recovery_engine.h"
#include "engine/vfs_tree.h"

namespace {

// Read on the thread that fills the tree, which alone changes the number.
VFSFolderId idOf(const VFSDirNode *folder)
{
  return folder ? folder->id() : 0;
}

}  // namespace

JobChannel::JobChannel(PauseGate *pause, QObject *parent) : QObject(parent), pause_(pause) {}

void JobChannel::clearRequests()
{
  cancelled_ = false;
  stopRequested_ = false;
}

void JobChannel::setCurrentEngine(RecoveryEngine *engine)
{
  currentEngine_ = engine;
  if (engine != nullptr && (cancelled_ || stopRequested_))
    engine->setCancelRequested(true);
}

void JobChannel::connectEngine(RecoveryEngine *engine)
{
  engine->setPauseGate(pause_);
  // Sent on where the engine sends them: each reaches the window once, in
  // the order the job sent it, and a message that holds the job holds it there.
  connect(engine, &RecoveryEngine::updateProgressBar, this, &JobChannel::progressChanged, Qt::DirectConnection);
  connect(engine, &RecoveryEngine::updateRestTime, this, &JobChannel::restTimeChanged, Qt::DirectConnection);
  connect(engine, &RecoveryEngine::updateDirTree, this, &JobChannel::announceFolderFile, Qt::DirectConnection);
  connect(engine, &RecoveryEngine::updateFileList, this, &JobChannel::announceListedFile, Qt::DirectConnection);
  connect(engine, &RecoveryEngine::displayEngineMessageDlg, this, &JobChannel::message, Qt::DirectConnection);
}

void JobChannel::connectImageEngine(RecoveryEngine *engine)
{
  engine->setPauseGate(pause_);
  connect(engine, &RecoveryEngine::updateImageCreationProgressBar, this, &JobChannel::imageProgress,
          Qt::DirectConnection);
  connect(engine, &RecoveryEngine::displayEngineMessageDlg, this, &JobChannel::message, Qt::DirectConnection);
}

void JobChannel::announceTopFolder(const QString &name, VFSDirNode *folder)
{
  emit announced({name, idOf(folder), 0, FileSignal::TopFolder});
}

void JobChannel::announceFolderFile(const QString &fullPath, quint8 kind, VFSDirNode *folder)
{
  emit announced({fullPath, idOf(folder), kind, FileSignal::FolderTree});
}

void JobChannel::announceListedFile(const QString &name, quint8 kind, VFSDirNode *folder)
{
  emit announced({name, idOf(folder), kind, FileSignal::FileList});
}

void JobChannel::announceScanEnd(bool finished)
{
  emit announced({QString(), 0, 0, finished ? FileSignal::ScanFinished : FileSignal::ScanStopped});
}

void JobChannel::resetTargetPermits(int count)
{
  targetPermits_.tryAcquire(targetPermits_.available());
  targetPermits_.release(count);
}

bool JobChannel::waitForTarget(bool askForAnother, quint64 size)
{
  // Set before the request goes out, so a stop that answers it never waits
  // for a copy that cannot start.
  waitingForTarget_ = true;
  // A stop that came before the flag was up did not answer for this wait.
  if (cancelled_ || stopRequested_) {
    waitingForTarget_ = false;
    return false;
  }
  if (askForAnother) {
    targetPermits_.acquire();
    emit targetRequested(size);
  }
  targetPermits_.acquire();
  waitingForTarget_ = false;
  return !cancelled_ && !stopRequested_;
}

bool JobChannel::releaseTargetWait()
{
  if (!waitingForTarget_)
    return false;
  targetPermits_.release();
  return true;
}
