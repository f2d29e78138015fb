#include "engine/recovery_engine_table.h"

#include "engine/recovery_engine.h"
#include "engine/vfs_tree.h"

#include <QByteArray>
#include <QReadWriteLock>

#include <array>
#include <atomic>

namespace {

// Written by the worker, read by the GUI's previews and thumbnails.
std::array<std::atomic<RecoveryEngine *>, kRecoveryEngineSlots> engineSlots{};
// Held for reading while a preview or a thumbnail reads through an engine,
// and for writing while an engine leaves its slot, so none is deleted under
// a read.
QReadWriteLock engineReads;

RecoveryEngineCreator &creatorForTests()
{
  static RecoveryEngineCreator creator;
  return creator;
}

bool isSlot(int slot)
{
  return slot >= 0 && slot < kRecoveryEngineSlots;
}

void dropEngineAt(int slot)
{
  RecoveryEngine *engine;
  {
    QWriteLocker lock(&engineReads);
    engine = engineSlots[static_cast<size_t>(slot)].exchange(nullptr);
  }
  // Closed outside the lock: no read can reach it any more.
  if (engine) {
    engine->closeVolume();
    delete engine;
  }
}

}  // namespace

RecoveryEngine *createRecoveryEngine(int kind, Volume *volume, VFSDirNode *rootFolder, const QString &targetPath,
                                     int slot)
{
  if (!isSlot(slot))
    return nullptr;
  dropEngineAt(slot);
  RecoveryEngine *engine = creatorForTests() ? creatorForTests()(kind, volume, rootFolder, targetPath, slot)
                                             : newRecoveryEngineOfKind(kind, volume, rootFolder, targetPath, slot);
  engineSlots[static_cast<size_t>(slot)] = engine;
  return engine;
}

RecoveryEngine *engineAt(int slot)
{
  return isSlot(slot) ? engineSlots[static_cast<size_t>(slot)].load() : nullptr;
}

RecoveryEngine *engineForFile(const VFSFileNode *file)
{
  return file ? engineAt(file->engineSlot) : nullptr;
}

bool readFileHeadThroughEngine(VFSFileNode *file, QByteArray *head, quint64 maximumLength)
{
  head->clear();
  QReadLocker lock(&engineReads);
  RecoveryEngine *engine = engineForFile(file);
  if (engine == nullptr)
    return false;
  engine->readFileHead(file, head, maximumLength);
  if (static_cast<quint64>(head->size()) > maximumLength)
    head->truncate(static_cast<int>(maximumLength));
  return true;
}

void setTargetFolderOnAll(const QString &targetPath)
{
  for (auto &slot : engineSlots)
    if (RecoveryEngine *engine = slot.load())
      engine->setTargetFolder(targetPath);
}

void closeAllEngines()
{
  for (int slot = 0; slot < kRecoveryEngineSlots; slot++)
    dropEngineAt(slot);
}

void closeEngine(int slot)
{
  if (isSlot(slot))
    dropEngineAt(slot);
}

void reopenAllEngines()
{
  for (auto &slot : engineSlots)
    if (RecoveryEngine *engine = slot.load())
      engine->reopenVolume();
}

void setRecoveryEngineCreatorForTests(RecoveryEngineCreator creator)
{
  creatorForTests() = std::move(creator);
}
