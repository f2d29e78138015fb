// The numbered engine slots of a job and the only way its engines are made.
// A slot number is an engine's identity: every file record stores the slot of
// the engine that found it, so recovery, preview and thumbnails find the
// engine that knows how to read it.
#pragma once

#include <QReadWriteLock>
#include <QString>

#include <array>
#include <atomic>
#include <functional>

#include "engine/read_error_tally.h"
#include "engine/recovery_engine_roles.h"

class FoundFileRegistry;
class QByteArray;
class RecoveryEngine;
class VFSFileNode;
class Volume;

constexpr int kRecoveryEngineSlots = 30;

enum RecoveryEngineKind {
  RecoveryEngineKindListing = 0,  // lists a file system through The Sleuth Kit
  RecoveryEngineKindCarving = 1,  // carves, and holds the disk, partition and image roads
};

using RecoveryEngineCreator = std::function<RecoveryEngineRoles(int kind, Volume *volume, int slot)>;

// The slots are written by the worker and read by the GUI's previews and
// thumbnails; an engine is deleted only once no such read is under way.
class RecoveryEngineTable {
public:
  // Every engine made here registers its finds in `foundFiles`, which
  // outlives the table.
  explicit RecoveryEngineTable(FoundFileRegistry &foundFiles) : foundFiles_(foundFiles) {}
  // Closes every engine.
  ~RecoveryEngineTable();
  RecoveryEngineTable(const RecoveryEngineTable &) = delete;
  RecoveryEngineTable &operator=(const RecoveryEngineTable &) = delete;

  // Closes and deletes the engine in `slot`, then makes an engine of `kind`
  // there; the answer holds the engine with the roles it plays. An unknown
  // kind, or a slot outside the table, answers no engine and leaves the slot
  // empty. Opens nothing.
  RecoveryEngineRoles create(int kind, Volume *volume, int slot);
  // Null for an empty slot or one outside the table.
  RecoveryEngine *at(int slot) const;
  // The engine that found the file, or null: such a file cannot be read back.
  RecoveryEngine *forFile(const VFSFileNode *file) const;
  // Reads the first bytes of a found file through the engine of its slot
  // (readFileHead), for previews and thumbnails on threads other than the
  // worker. The engine stays alive for the read: replacing or closing it
  // waits until the read is over. The read holds the engine's volume (its
  // read lock), and so waits for a read of that volume under way, never for
  // one of another volume nor for a paused job. `keepWaiting`, when given, is
  // asked while the wait lasts; the read is given up once it answers false.
  // False, with `head` empty, when the slot holds no engine or the read was
  // given up.
  bool readFileHead(VFSFileNode *file, QByteArray *head, quint64 maximumLength,
                    const std::function<bool()> &keepWaiting = {});
  void setTargetFolderOnAll(const QString &targetPath);
  // Closes every engine and empties every slot.
  void closeAll();
  // Closes the engine in `slot` and empties the slot.
  void close(int slot);
  void reopenAll();
  // The sectors this table's engines could not read.
  ReadErrorTally &readErrors() { return readErrors_; }

  // Tests make engines of their own through this; an empty creator makes the real kinds.
  void setCreator(RecoveryEngineCreator creator) { creator_ = std::move(creator); }

private:
  void dropEngineAt(int slot);

  FoundFileRegistry &foundFiles_;
  std::array<std::atomic<RecoveryEngine *>, kRecoveryEngineSlots> slots_{};
  // Held for reading while a preview or a thumbnail reads through an engine,
  // and for writing while an engine leaves its slot.
  QReadWriteLock reads_;
  RecoveryEngineCreator creator_;
  // The engines tell it of failed reads; the destructor deletes them first.
  ReadErrorTally readErrors_;
};

// The engines of each kind; defined beside the engines themselves.
RecoveryEngineRoles newRecoveryEngineOfKind(int kind, Volume *volume, int slot);
