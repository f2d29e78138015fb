#include "engine/file_recovery_job.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <vector>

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

// Carved files are taken in the order they lie on their medium, one
// engine's after another, so that neighbours share what the engine read
// ahead. Every other file keeps its place: files listed under one name in
// one folder take their free names as they did.
void orderCarvedByPosition(std::vector<VFSFileNode *> *files)
{
  const auto carved = [](const VFSFileNode *file) { return file->readerFlag == 0 && file->firstRun() != nullptr; };
  // The list comes in address order: the address settles ties as it did.
  const auto before = [](const VFSFileNode *a, const VFSFileNode *b) {
    if (a->engineSlot != b->engineSlot)
      return a->engineSlot < b->engineSlot;
    if (a->firstRun()->firstByte != b->firstRun()->firstByte)
      return a->firstRun()->firstByte < b->firstRun()->firstByte;
    return std::less<const VFSFileNode *>()(a, b);
  };
  const size_t carvedCount = static_cast<size_t>(std::count_if(files->cbegin(), files->cend(), carved));
  // Mostly every ticked file is carved, or none is: no second list then.
  if (carvedCount == files->size()) {
    std::sort(files->begin(), files->end(), before);
    return;
  }
  std::vector<VFSFileNode *> ordered;
  ordered.reserve(carvedCount);
  for (VFSFileNode *file : *files)
    if (carved(file))
      ordered.push_back(file);
  std::sort(ordered.begin(), ordered.end(), before);
  size_t next = 0;
  for (VFSFileNode *&file : *files)
    if (carved(file))
      file = ordered[next++];
}

}  // namespace

bool FileRecoveryJob::waitForTargetRoom(quint64 size)
{
  return channel_->waitForTarget(leavesLessThanReserve(channel_->targetFreeSpace(), size), size);
}

QString FileRecoveryJob::folderRelativePath(const VFSDirNode *folder) const
{
  const QString folderPath = folder ? folder->fullPath() : QString();
  if (context_->wizardMode == WizardModePartition)
    return QLatin1Char('/') + folderPath;
  // A mounted partition's root text leads the path; only that prefix goes,
  // never a look-alike inside a folder name.
  const QString prefix = volumeRootTextPrefix(context_->selectedVolume);
  if (!prefix.isEmpty() && folderPath.startsWith(prefix + QLatin1Char('/')))
    return folderPath.mid(prefix.size());
  return folderPath;
}

QString FileRecoveryJob::recoveryRelativePath(const VFSFileNode *file)
{
  for (const FolderPath &recent : folderPaths_)
    if (!recent.path.isNull() && recent.folder == file->parent)
      return recent.path + file->name;
  FolderPath &slot = folderPaths_[nextFolderPath_++ % folderPaths_.size()];
  slot.folder = file->parent;
  slot.path = folderRelativePath(file->parent);
  // Null marks no folder remembered; an empty path is one.
  if (slot.path.isNull())
    slot.path = QLatin1String("");
  return slot.path + file->name;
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

QString FileRecoveryJob::writtenName(const RecoveryEngine *engine, const QString &written,
                                     const QString &relativePath) const
{
  // Named as it lies under the recovered-files folder, so the list can be
  // followed from there; a file put elsewhere keeps its full path.
  if (written.isEmpty())
    return relativePath;
  const QString base = QDir(engine->targetFolder()).filePath(QStringLiteral("DqRecoveredFiles"));
  const QString relative = QDir(base).relativeFilePath(written);
  return relative.startsWith(QLatin1String("../")) ? written : relative;
}

bool FileRecoveryJob::settle(const FileTry &step)
{
  const bool written = step.outcome.written;
  if (!written && !step.engine->stopped() && !channel_->stopRequested() && !channel_->cancelled())
    channel_->report().unwrittenFiles << step.relativePath;
  else if (written && step.unreadable)
    channel_->report().unreadableFiles << writtenName(step.engine, step.outcome.path, step.relativePath);
  if (!written && step.outcome.targetFull)
    return false;
  // A file cut short by a stop, or one that could not be written, is not
  // there to count.
  if (written)
    emit channel_->recoveryProgress(step.size, true);
  return true;
}

void FileRecoveryJob::settleOldest()
{
  FileTry step = std::move(inHand_.front());
  inHand_.pop_front();
  if (step.ticket) {
    step.outcome = writers_->take(step.ticket);
    bytesInHand_ -= step.size;
  }
  JobReport &report = channel_->report();
  if (!settle(step) && !report.targetFull) {
    // Every write after the first that found no room would fail the same way.
    report.targetFull = true;
    writers_->dropUnstarted();
  }
}

void FileRecoveryJob::settleAll()
{
  while (!inHand_.empty())
    settleOldest();
}

void FileRecoveryJob::writeAside(FileTry step, QByteArray bytes)
{
  // A few files ahead are enough to keep the writers busy; more would only
  // hold memory.
  const size_t mostFiles = 64;
  const quint64 mostBytes = 4 << 20;
  const QString path = outputPaths_.outputPath(step.engine->targetFolder(), step.relativePath);
  step.ticket = writers_->submit(path, std::move(bytes));
  bytesInHand_ += step.size;
  inHand_.push_back(std::move(step));
  while (!channel_->report().targetFull && (inHand_.size() > mostFiles || bytesInHand_ > mostBytes))
    settleOldest();
}

void FileRecoveryJob::run()
{
  // Folders of an earlier run may be gone and their addresses taken again.
  folderPaths_ = {};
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

  std::vector<VFSFileNode *> files;
  files.reserve(static_cast<size_t>(context_->checkedFiles.size()));
  for (VFSFileNode *file : qAsConst(context_->checkedFiles))
    files.push_back(file);
  orderCarvedByPosition(&files);
  RecoveredFileWriters writers(RecoveredFileWriters::threadsForThisMachine());
  writers_ = &writers;
  size_t next = 0;  // the first file not tried
  while (next < files.size() && !report.targetFull) {
    VFSFileNode *file = files.at(next);
    RecoveryEngine *engine = context_->engines.forFile(file);
    // A record naming an empty slot cannot be read back: it is not written,
    // and the user is told so.
    if (!engine) {
      settleAll();
      if (report.targetFull)
        break;
      report.unwrittenFiles << recoveryRelativePath(file);
      next++;
      continue;
    }
    FileTry step;
    step.engine = engine;
    step.size = file->size;
    if (!waitForTargetRoom(step.size))
      break;
    channel_->setCurrentEngine(engine);
    step.relativePath = recoveryRelativePath(file);
    QByteArray bytes;
    const SmallFileRead read = engine->readSmallFile(file, &bytes, &step.unreadable);
    if (read == SmallFileRead::Stopped)
      break;
    next++;
    if (read == SmallFileRead::Read) {
      writeAside(std::move(step), std::move(bytes));
    } else {
      // Files another way writes keep the order they take their names in.
      settleAll();
      if (report.targetFull) {
        next--;
        break;
      }
      step.outcome.written = engine->recoverFile(file, step.relativePath);
      step.outcome.path = engine->lastFilePath();
      step.outcome.targetFull = engine->lastFileTargetFull();
      step.unreadable = engine->lastFileUnreadable();
      inHand_.push_back(std::move(step));
      settleAll();
    }
    channel_->grantTargetPermits();
    const quint64 freeBytes = channel_->targetFreeSpace();
    channel_->setTargetFreeSpace(freeBytes > file->size ? freeBytes - file->size : 0);
    if (engine->stopped() || channel_->stopRequested())
      break;
  }
  settleAll();
  writers_ = nullptr;
  if (report.targetFull) {
    for (size_t rest = next; rest < files.size(); rest++)
      report.unwrittenFiles << recoveryRelativePath(files.at(rest));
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
      engine->endRecovery();
      if (slot < 2)
        engine->setState(EngineIdle);
      engine->clearFlags();
    }
  }
  noteReadErrors();
  emit channel_->recoveryFinished();
}
