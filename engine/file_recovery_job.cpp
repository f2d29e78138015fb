#include "engine/file_recovery_job.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include "engine/job_channel.h"
#include "engine/recovered_file_output.h"
#include "engine/recovery_engine.h"
#include "engine/recovery_engine_table.h"
#include "engine/recovery_job_context.h"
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
  return channel_->waitForTarget(leavesLessThanReserve(channel_->targetFreeSpace(), size), size);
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
  const JobReport &report = channel_->report();
  if (report.unreadableFiles.isEmpty() && report.unwrittenFiles.isEmpty())
    return QString();
  QString text;
  QTextStream out(&text);
  if (!report.unreadableFiles.isEmpty()) {
    out << QCoreApplication::translate(
               "RdkRecoveryThread", "Files the disk could not read whole; the unreadable parts were written as zeros:")
        << '\n';
    for (const QString &name : report.unreadableFiles)
      out << name << '\n';
  }
  if (!report.unwrittenFiles.isEmpty()) {
    if (!report.unreadableFiles.isEmpty())
      out << '\n';
    out << QCoreApplication::translate("RdkRecoveryThread", "Files that could not be written:") << '\n';
    for (const QString &name : report.unwrittenFiles)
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
  JobReport &report = channel_->report();
  report.unreadableFiles.clear();
  report.unwrittenFiles.clear();
  report.unreadableListPath.clear();
  report.unreadableListFolder.clear();
  report.targetFull = false;
  for (int slot = 0; slot < kRecoveryEngineSlots; slot++) {
    if (RecoveryEngine *engine = context_->engines.at(slot)) {
      QObject::connect(engine, &RecoveryEngine::updateRecProgressBarInEngine, channel_, &JobChannel::recoveryProgress,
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
      report.unwrittenFiles << recoveryRelativePath(file);
      continue;
    }
    const quint64 size = file->size;
    if (!waitForTargetRoom(size))
      break;
    channel_->setCurrentEngine(engine);
    const QString relativePath = recoveryRelativePath(file);
    const bool written = engine->recoverFile(file, relativePath);
    if (!written && !engine->stopped() && !channel_->stopRequested() && !channel_->cancelled())
      report.unwrittenFiles << relativePath;
    else if (written && engine->lastFileUnreadable())
      report.unreadableFiles << writtenName(engine, relativePath);
    channel_->grantTargetPermits();
    // Every file after the first that found no room would fail the same
    // way, each after a try that takes its time on a failing disk.
    if (!written && engine->lastFileTargetFull()) {
      report.targetFull = true;
      for (int rest = i + 1; rest < files.size(); rest++)
        report.unwrittenFiles << recoveryRelativePath(files.at(rest));
      break;
    }
    // A file cut short by a stop, or one that could not be written, is not
    // there to count.
    if (written)
      emit channel_->recoveryProgress(size, true);
    const quint64 freeBytes = channel_->targetFreeSpace();
    channel_->setTargetFreeSpace(freeBytes > size ? freeBytes - size : 0);
    if (engine->stopped() || channel_->stopRequested())
      break;
  }

  // The permit the dialog gave to start this recovery is taken back, so the
  // next recovery's wait for a new target blocks as it should.
  channel_->resetTargetPermits(0);
  // Every engine writes to the same target.
  RecoveryEngine *anyEngine = nullptr;
  for (int slot = 0; slot < kRecoveryEngineSlots && anyEngine == nullptr; slot++)
    anyEngine = context_->engines.at(slot);
  if (RecoveryEngine *engine = anyEngine) {
    report.unreadableListPath = writeUnreadableList(engine->targetFolder());
    if (report.unreadableListPath.isEmpty() &&
        !(report.unreadableFiles.isEmpty() && report.unwrittenFiles.isEmpty()))
      report.unreadableListFolder = engine->targetFolder();
  }
  for (int slot = 0; slot < kRecoveryEngineSlots; slot++) {
    if (RecoveryEngine *engine = context_->engines.at(slot)) {
      if (slot < 2)
        engine->setState(EngineIdle);
      engine->clearFlags();
    }
  }
  noteReadErrors();
  emit channel_->recoveryFinished();
}
