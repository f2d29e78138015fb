/*
 * Stands in for a real recovery engine: it invents files and bytes by fixed rules and behaves as
 * the fields set by a test tell it to. A FakeEngineFactory makes itself the active one for its
 * lifetime, and its creator runs the test's `prepare` on each new engine before handing it out.
 * Scans, image copies and endless recoveries share workWhileAllowed(), which holds the worker
 * until it is cancelled.
 */
#include "tests/gui_kit/fake_engine.h"

#include <QThread>

#include "engine/recovery_engine_table.h"
#include "engine/recovery_thread.h"

FakeRecoveryEngine::FakeRecoveryEngine(Volume *volume, int slot) : RecoveryEngine(volume, slot)
{
}

QByteArray FakeRecoveryEngine::pattern(quint64 start, quint64 length)
{
  // Each byte depends on its absolute offset alone, so overlapping reads agree. From 4096 the
  // bytes run 0, 7, 14; as 7 is odd, they repeat only after 256. The length must fit an int.
  QByteArray bytes(static_cast<int>(length), Qt::Uninitialized);
  for (quint64 i = 0; i < length; i++)
    bytes[static_cast<int>(i)] = static_cast<char>(((start + i) * 7) & 0xFF);
  return bytes;
}

bool FakeRecoveryEngine::recoverFile(VFSFileNode *, const QString &)
{
  recoveries++;
  if (workUntilCancelled)
    return workWhileAllowed(0);
  if (recoverUnreadable)
    unreadableSectors().note(0, 512);
  setLastFileUnreadable(recoverUnreadable);
  setLastFileOutcome(QString(), recoverTargetFull);
  return recoverAnswer && !recoverTargetFull;
}

void FakeRecoveryEngine::readFileHead(VFSFileNode *file, QByteArray *head, quint64 maximumLength)
{
  headReads++;
  lastHeadLimit = maximumLength;
  if (file == nullptr || head == nullptr)
    return;
  const auto found = contents.constFind(file->startOffset);
  if (found != contents.constEnd())
    *head = found->left(static_cast<int>(qMin<quint64>(maximumLength, 0x7FFFFFFF)));
  else
    *head = pattern(file->startOffset, qMin(file->size, maximumLength));
}

bool FakeRecoveryEngine::workWhileAllowed(int step)
{
  working = true;
  int done = 0;
  // Without workUntilCancelled the loop is skipped: no progress is emitted and the answer is true
  // at once. Cancelling gives false and marks the engine stopped.
  while (workUntilCancelled && !cancelRequested()) {
    enterRead();
    leaveRead();
    if (step > 0 && done < 100) {
      done = qMin(100, done + step);
      emit updateImageCreationProgressBar(done);
    }
    QThread::msleep(2);
  }
  working = false;
  if (cancelRequested()) {
    setStopped(true);
    return false;
  }
  return true;
}

ScanSummary FakeRecoveryEngine::findFiles(VFSDirNode *target)
{
  ScanSummary summary;
  if (target == nullptr || namesToFind.isEmpty())
    return summary;
  VFSDirNode *folder = findFolder.isEmpty() ? target : target->appendFolder(findFolder);
  for (int index = 0; index < namesToFind.size() && !cancelRequested(); index++) {
    enterRead();
    leaveRead();
    const quint64 size = 1000 * quint64(index + 1);
    // The slot in the upper 32 bits keeps offsets of different engines apart: slot 1 starts its
    // first file at 4,294,971,392. The file is registered under this offset before the signals go
    // out, so receivers can already find it.
    const quint64 start = (quint64(slot()) << 32) + 4096 * quint64(index + 1);
    VFSFileNode *file = folder->appendFile(
        VFSFileNode(namesToFind[index], folder, 100, QDateTime(), size, start, quint8(slot()), 0, nullptr, 0));
    folder->filled = 1;
    registerFoundFile(start, file);
    filesFound++;
    summary.filesFound++;
    summary.totalBytes += size;
    emit updateDirTree(folder->fullPath() + file->name, quint8(slot()), folder);
    if (isCurrentRoot(folder))
      emit updateFileList(file->name, 0, folder);
    emit updateProgressBar(0, false);
    if (findDelayMs > 0)
      QThread::msleep(ulong(findDelayMs));
  }
  if (cancelRequested())
    setStopped(true);
  return summary;
}

ScanSummary FakeRecoveryEngine::startScan(VFSDirNode *target)
{
  setState(EngineScanning);
  const ScanSummary summary = findFiles(target);
  workWhileAllowed(0);
  setState(EngineIdle);
  return summary;
}

bool FakeRecoveryEngine::createImage(const QString &)
{
  return workWhileAllowed(imageStep);
}

namespace {

// Tests make their wizards on one thread.
FakeEngineFactory *activeFactory = nullptr;

}  // namespace

FakeEngineFactory::FakeEngineFactory(std::function<void(FakeRecoveryEngine *)> prepare)
    : creator_([prepare](int, Volume *volume, int slot) -> RecoveryEngineRoles {
        auto *engine = new FakeRecoveryEngine(volume, slot);
        if (prepare)
          prepare(engine);
        return engine;
      }),
      previous_(activeFactory)
{
  // Factories nest like a stack: the destructor puts the previous one back, so they must end in
  // reverse order of their making.
  activeFactory = this;
}

FakeEngineFactory::~FakeEngineFactory()
{
  activeFactory = previous_;
}

RecoveryEngineCreator FakeEngineFactory::active()
{
  return activeFactory ? activeFactory->creator_ : RecoveryEngineCreator();
}
