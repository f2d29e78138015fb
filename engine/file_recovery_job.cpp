#include "engine/file_recovery_job.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <QTextStream>

#include "engine/recovery_engine.h"
#include "engine/recovery_engine_table.h"
#include "engine/recovery_job_context.h"
#include "engine/recovery_thread.h"
#include "engine/recovery_thread_io.h"
#include "engine/vfs_tree.h"

namespace {

// True when fewer than the reserve would be left after writing `size` bytes,
// a file larger than the free space included.
bool leavesLessThanReserve(quint64 freeBytes, quint64 size)
{
  return freeBytes < kRecoveryTargetReserve || freeBytes - kRecoveryTargetReserve < size;
}

}  // namespace

bool FileRecoveryJob::waitForTargetRoom(quint64 size)
{
  // Set before the request goes out, so a Stop that answers it never waits
  // for a copy that cannot start.
  worker_->waitingForTarget_ = true;
  if (leavesLessThanReserve(worker_->targetFreeBytes_, size)) {
    worker_->targetPermits_.acquire();
    emit worker_->ReSelectTargetDirInThread(size);
  }
  worker_->targetPermits_.acquire();
  worker_->waitingForTarget_ = false;
  return !worker_->cancelled_ && !worker_->stopRequested_;
}

QString FileRecoveryJob::recoveryRelativePath(const VFSFileNode *file) const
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

QString FileRecoveryJob::writeUnreadableList(const QString &folder) const
{
  if (worker_->unreadableFiles_.isEmpty() && worker_->unwrittenFiles_.isEmpty())
    return QString();
  QDir().mkpath(folder);
  const QString path = QDir(folder).filePath(QStringLiteral("DqRecoveredFiles unreadable.txt"));
  QSaveFile list(path);
  if (!list.open(QIODevice::WriteOnly | QIODevice::Text))
    return QString();
  QTextStream out(&list);
  out.setCodec("UTF-8");
  if (!worker_->unreadableFiles_.isEmpty()) {
    out << QCoreApplication::translate(
               "RdkRecoveryThread", "Files the disk could not read whole; the unreadable parts were written as zeros:")
        << '\n';
    for (const QString &name : worker_->unreadableFiles_)
      out << name << '\n';
  }
  if (!worker_->unwrittenFiles_.isEmpty()) {
    if (!worker_->unreadableFiles_.isEmpty())
      out << '\n';
    out << QCoreApplication::translate("RdkRecoveryThread", "Files that could not be written:") << '\n';
    for (const QString &name : worker_->unwrittenFiles_)
      out << name << '\n';
  }
  out.flush();
  return list.commit() ? path : QString();
}

void FileRecoveryJob::run()
{
  worker_->unreadableFiles_.clear();
  worker_->unwrittenFiles_.clear();
  worker_->unreadableListPath_.clear();
  for (int slot = 0; slot < kRecoveryEngineSlots; slot++) {
    if (RecoveryEngine *engine = context_->engines.at(slot)) {
      QObject::connect(engine, &RecoveryEngine::updateRecProgressBarInEngine, worker_,
                       &RdkRecoveryThread::updateRecProgressBarInThread,
                       static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection));
      engine->setState(EngineRecovering);
    }
  }

  const QList<VFSFileNode *> files = context_->checkedFiles.values();
  for (VFSFileNode *file : files) {
    RecoveryEngine *engine = context_->engines.forFile(file);
    // A record naming an empty slot cannot be read back.
    if (!engine)
      continue;
    const quint64 size = file->size;
    if (!waitForTargetRoom(size))
      break;
    worker_->setCurrentEngine(engine);
    const QString relativePath = recoveryRelativePath(file);
    const bool written = engine->recoverFile(file, relativePath);
    if (!written && !engine->stopped() && !worker_->stopRequested_ && !worker_->cancelled_)
      worker_->unwrittenFiles_ << relativePath;
    else if (written && engine->lastFileUnreadable())
      worker_->unreadableFiles_ << relativePath;
    worker_->targetPermits_.release();
    // A file cut short by a stop, or one that could not be written, is not
    // there to count.
    if (written)
      emit worker_->updateRecProgressBarInThread(size, true);
    const quint64 freeBytes = worker_->targetFreeBytes_;
    worker_->targetFreeBytes_ = freeBytes > size ? freeBytes - size : 0;
    if (engine->stopped() || worker_->stopRequested_)
      break;
  }

  // The permit the dialog gave to start this recovery is taken back, so the
  // next recovery's wait for a new target blocks as it should.
  worker_->resetTargetPermits(0);
  if (RecoveryEngine *engine = files.isEmpty() ? nullptr : context_->engines.forFile(files.first()))
    worker_->unreadableListPath_ = writeUnreadableList(engine->targetFolder());
  for (int slot = 0; slot < kRecoveryEngineSlots; slot++) {
    if (RecoveryEngine *engine = context_->engines.at(slot)) {
      if (slot < 2)
        engine->setState(EngineIdle);
      engine->clearFlags();
    }
  }
  worker_->noteJobReadErrors();
  emit worker_->FinishRecoveryInThread();
}
