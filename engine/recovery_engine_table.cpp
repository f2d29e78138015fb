/*
 * Keeps engines in numbered slots and settles the order between the side that replaces or closes
 * them and the readers that borrow one for a short read. Each slot is an atomic pointer, so
 * looking one up takes no lock. A head read holds reads_ shared from the lookup to its last byte,
 * and dropEngineAt takes it exclusively to empty a slot, so an engine is not deleted under such a
 * read. The locks are taken in one order: reads_ first, then the volume's read lock.
 */
#include "engine/recovery_engine_table.h"

#include "engine/recovery_engine.h"
#include "engine/vfs_tree.h"
#include "engine/volume.h"

#include <QByteArray>

#include <mutex>

namespace {

// How long one try for a volume's read lock lasts before the reader is asked
// whether it still waits.
const int kReadLockTryMilliseconds = 50;

// False when the reader stopped waiting before the lock came free.
bool takeReadLock(QMutex *reads, const std::function<bool()> &keepWaiting)
{
  if (!keepWaiting) {
    reads->lock();
    return true;
  }
  while (!reads->tryLock(kReadLockTryMilliseconds))
    if (!keepWaiting())
      return false;
  return true;
}

bool isSlot(int slot)
{
  return slot >= 0 && slot < kRecoveryEngineSlots;
}

}  // namespace

RecoveryEngineTable::~RecoveryEngineTable()
{
  closeAll();
}

void RecoveryEngineTable::dropEngineAt(int slot)
{
  RecoveryEngine *engine;
  {
    QWriteLocker lock(&reads_);
    engine = slots_[static_cast<size_t>(slot)].exchange(nullptr);
  }
  // Closed outside the lock: no read can reach it any more.
  if (engine) {
    engine->closeVolume();
    delete engine;
  }
}

RecoveryEngineRoles RecoveryEngineTable::create(int kind, Volume *volume, int slot)
{
  if (!isSlot(slot))
    return {};
  dropEngineAt(slot);
  const RecoveryEngineRoles made = creator_ ? creator_(kind, volume, slot) : newRecoveryEngineOfKind(kind, volume, slot);
  if (made.engine) {
    made.engine->setFoundFiles(&foundFiles_);
    made.engine->setReadErrorTally(&readErrors_);
  }
  // Stored last, once the registry and the tally are set, so a reader that finds the engine here
  // finds it ready.
  slots_[static_cast<size_t>(slot)] = made.engine;
  return made;
}

RecoveryEngine *RecoveryEngineTable::at(int slot) const
{
  return isSlot(slot) ? slots_[static_cast<size_t>(slot)].load() : nullptr;
}

RecoveryEngine *RecoveryEngineTable::forFile(const VFSFileNode *file) const
{
  return file ? at(file->engineSlot) : nullptr;
}

bool RecoveryEngineTable::readFileHead(VFSFileNode *file, QByteArray *head, quint64 maximumLength,
                                       const std::function<bool()> &keepWaiting)
{
  head->clear();
  QReadLocker lock(&reads_);
  RecoveryEngine *engine = forFile(file);
  if (engine == nullptr)
    return false;
  // An engine without a volume has no medium to read.
  std::unique_lock<QMutex> volumeHeld;
  if (Volume *volume = engine->volume()) {
    if (!takeReadLock(&volume->readLock(), keepWaiting))
      return false;
    // takeReadLock has locked the mutex already, so the holder adopts it and sees to the release
    // alone. Declared after the lock on reads_, it lets go of the volume first.
    volumeHeld = std::unique_lock<QMutex>(volume->readLock(), std::adopt_lock);
  }
  engine->readFileHead(file, head, maximumLength);
  // The limit holds whatever the engine wrote into `head`.
  if (static_cast<quint64>(head->size()) > maximumLength)
    head->truncate(static_cast<int>(maximumLength));
  return true;
}

void RecoveryEngineTable::setTargetFolderOnAll(const QString &targetPath)
{
  for (auto &slot : slots_)
    if (RecoveryEngine *engine = slot.load())
      engine->setTargetFolder(targetPath);
}

void RecoveryEngineTable::closeAll()
{
  for (int slot = 0; slot < kRecoveryEngineSlots; slot++)
    dropEngineAt(slot);
}

void RecoveryEngineTable::close(int slot)
{
  if (isSlot(slot))
    dropEngineAt(slot);
}

void RecoveryEngineTable::reopenAll()
{
  for (auto &slot : slots_)
    if (RecoveryEngine *engine = slot.load())
      engine->reopenVolume();
}
