#include "engine/file_recovery_job.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include "engine/recovered_file_output.h"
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
  // A Stop that came before the flag was up did not answer for this wait.
  if (worker_->cancelled_ || worker_->stopRequested_) {
    worker_->waitingForTarget_ = false;
    return false;
  }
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
  QString text;
  QTextStream out(&text);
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
  // Written as a recovered file is: whole under its name or not at all, and
  // beside, never over, the list of an earlier run into the same folder.
  RecoveredFileNames names;
  RecoveredFileOutput list(QDir(folder).filePath(QStringLiteral("DqRecoveredFiles unreadable.txt")), names);
  if (!list.open())
    return QString();
  const QByteArray bytes = text.toUtf8();
  return list.finish(list.file()->write(bytes) == bytes.size()) ? list.finalPath() : QString();
}

QString FileRecoveryJob::writtenName(const RecoveryEngine *engine, const QString &relativePath) const
{
  // Named as it lies under the recovered-files folder, so the list can be
  // followed from there; a file put elsewhere keeps its full path.
  const QString written = engine->lastFilePath();
  if (written.isEmpty())
    return relativePath;
  const QString base = QDir(engine->targetFolder()).filePath(QStringLiteral("DqRecoveredFiles"));
  const QString relative = QDir(base).relativeFilePath(written);
  return relative.startsWith(QLatin1String("../")) ? written : relative;
}

void FileRecoveryJob::run()
{
  worker_->unreadableFiles_.clear();
  worker_->unwrittenFiles_.clear();
  worker_->unreadableListPath_.clear();
  worker_->unreadableListFolder_.clear();
  worker_->targetFull_ = false;
  for (int slot = 0; slot < kRecoveryEngineSlots; slot++) {
    if (RecoveryEngine *engine = context_->engines.at(slot)) {
      QObject::connect(engine, &RecoveryEngine::updateRecProgressBarInEngine, worker_,
                       &RdkRecoveryThread::updateRecProgressBarInThread,
                       static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection));
      engine->setState(EngineRecovering);
    }
  }

  const QList<VFSFileNode *> files = context_->checkedFiles.values();
  for (int i = 0; i < files.size(); i++) {
    VFSFileNode *file = files.at(i);
    RecoveryEngine *engine = context_->engines.forFile(file);
    // A record naming an empty slot cannot be read back: it is not written,
    // and the user is told so.
    if (!engine) {
      worker_->unwrittenFiles_ << recoveryRelativePath(file);
      continue;
    }
    const quint64 size = file->size;
    if (!waitForTargetRoom(size))
      break;
    worker_->setCurrentEngine(engine);
    const QString relativePath = recoveryRelativePath(file);
    const bool written = engine->recoverFile(file, relativePath);
    if (!written && !engine->stopped() && !worker_->stopRequested_ && !worker_->cancelled_)
      worker_->unwrittenFiles_ << relativePath;
    else if (written && engine->lastFileUnreadable())
      worker_->unreadableFiles_ << writtenName(engine, relativePath);
    worker_->targetPermits_.release();
    // Every file after the first that found no room would fail the same
    // way, each after a try that takes its time on a failing disk.
    if (!written && engine->lastFileTargetFull()) {
      worker_->targetFull_ = true;
      for (int rest = i + 1; rest < files.size(); rest++)
        worker_->unwrittenFiles_ << recoveryRelativePath(files.at(rest));
      break;
    }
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
  // Every engine writes to the same target.
  RecoveryEngine *anyEngine = nullptr;
  for (int slot = 0; slot < kRecoveryEngineSlots && anyEngine == nullptr; slot++)
    anyEngine = context_->engines.at(slot);
  if (RecoveryEngine *engine = anyEngine) {
    worker_->unreadableListPath_ = writeUnreadableList(engine->targetFolder());
    if (worker_->unreadableListPath_.isEmpty() &&
        !(worker_->unreadableFiles_.isEmpty() && worker_->unwrittenFiles_.isEmpty()))
      worker_->unreadableListFolder_ = engine->targetFolder();
  }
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
