// The numbered engine slots and the only way engines are made. A slot number
// is an engine's identity: every file record stores the slot of the engine
// that found it, so recovery, preview and thumbnails find the engine that
// knows how to read it.
#pragma once

#include <QString>

class QByteArray;

#include <functional>

class RecoveryEngine;
class VFSDirNode;
class VFSFileNode;
class Volume;

constexpr int kRecoveryEngineSlots = 30;

enum RecoveryEngineKind {
  RecoveryEngineKindListing = 0,  // lists a file system through The Sleuth Kit
  RecoveryEngineKindCarving = 1,  // carves, and holds the disk, partition and image roads
};

using RecoveryEngineCreator =
    std::function<RecoveryEngine *(int kind, Volume *volume, VFSDirNode *rootFolder, const QString &targetPath, int slot)>;

// Closes and deletes the engine in `slot`, then makes an engine of `kind`
// there. An unknown kind, or a slot outside the table, answers null and leaves
// the slot empty. Opens nothing.
RecoveryEngine *createRecoveryEngine(int kind, Volume *volume, VFSDirNode *rootFolder, const QString &targetPath,
                                     int slot);
// Null for an empty slot or one outside the table.
RecoveryEngine *engineAt(int slot);
// The engine that found the file, or null: such a file cannot be read back.
RecoveryEngine *engineForFile(const VFSFileNode *file);
// Reads the first bytes of a found file through the engine of its slot
// (readFileHead), for previews and thumbnails on threads other than the
// worker. The engine stays alive for the read: replacing or closing it waits
// until the read is over. The caller holds the pause gate as around any
// engine read. False, with `head` empty, when the slot holds no engine.
bool readFileHeadThroughEngine(VFSFileNode *file, QByteArray *head, quint64 maximumLength);
void setTargetFolderOnAll(const QString &targetPath);
// Closes every engine and empties every slot.
void closeAllEngines();
// Closes the engine in `slot` and empties the slot.
void closeEngine(int slot);
void reopenAllEngines();

// Tests make engines of their own through this; an empty creator restores the real kinds.
void setRecoveryEngineCreatorForTests(RecoveryEngineCreator creator);

// The engines of each kind; defined beside the engines themselves.
RecoveryEngine *newRecoveryEngineOfKind(int kind, Volume *volume, VFSDirNode *rootFolder, const QString &targetPath,
                                        int slot);
