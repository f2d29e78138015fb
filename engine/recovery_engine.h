// The abstract recovery engine: what every engine does with its volume (open
// it, scan it into the file tree, write a found file out, read a found file's
// head for previews). The jobs only some engines can do are roles of their own
// (recovery_engine_roles.h), so no engine carries a stand-in for one it cannot
// do. An engine lives on the worker thread and reports by signals; its flags are
// read and written from the GUI thread as well, so they are atomic.
#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QWaitCondition>

#include <atomic>
#include <functional>

#include "disk/io/read_gate.h"
#include "engine/unreadable_sectors.h"
#include "engine/vfs_tree.h"

class FoundFileRegistry;
class QByteArray;
class PauseGate;
class QIODevice;
class Volume;

// What the next prepareScan sets up; the worker sets a whole value.
enum EngineModeFlag : quint32 {
  EngineModeListing = 0x1,
  EngineModeFastScan = 0x2,                  // short format list, at most 10 GiB searched
  EngineModeFilesKnownFileSystem = 0x4,      // carve only what the file system does not use
  EngineModeFilesUnknownFileSystem = 0x8,    // carve everything
  EngineModePhotosKnownFileSystem = 0x10,
  EngineModePhotosUnknownFileSystem = 0x20,
  EngineModeLostPartitionSearch = 0x40,
  EngineModeImageCreation = 0x80,
  EngineModeLoadResults = 0x200,             // open the volume, scan nothing
};
using EngineModeFlags = quint32;

// What RecoveryEngine::readSmallFile did with a file.
enum class SmallFileRead {
  NotSmall,  // it is written by recoverFile
  Read,
  Stopped,   // a cancel came while it was read
};

enum EngineState : quint8 {
  EngineIdle,
  EnginePreparing,
  EngineScanning,
  EngineScanFailed,
  EngineScanFinished,
  EngineRecovering,
  EngineCreatingImage,
};

class RecoveryEngine : public QObject {
  Q_OBJECT

public:
  RecoveryEngine(Volume *volume, int slot);
  ~RecoveryEngine() override;

  // Fills `target` (and below) with what the engine finds; all zero when nothing could be done.
  virtual ScanSummary startScan(VFSDirNode *target) = 0;
  // Writes the file under the target's "DqRecoveredFiles" folder at `relativePath`;
  // a cancelled copy leaves no partial file.
  virtual bool recoverFile(VFSFileNode *file, const QString &relativePath) = 0;
  // Reads the whole of `file` into `bytes` where it is small enough to be
  // written out by another thread while the next files are read;
  // `unreadable` says whether parts the disk could not read were made zeros.
  virtual SmallFileRead readSmallFile(VFSFileNode *file, QByteArray *bytes, bool *unreadable)
  {
    Q_UNUSED(file);
    Q_UNUSED(bytes);
    Q_UNUSED(unreadable);
    return SmallFileRead::NotSmall;
  }
  // The first min(size, maximumLength) bytes of a file not yet recovered.
  virtual void readFileHead(VFSFileNode *file, QByteArray *head, quint64 maximumLength) = 0;
  virtual bool openVolume() = 0;
  virtual void prepareScan() = 0;
  virtual bool reopenVolume() = 0;
  virtual bool closeVolume() = 0;
  // A recovery of ticked files ended: what the engine kept of the medium
  // for it is let go, so the next one reads the medium afresh.
  virtual void endRecovery() {}

  Volume *volume() const { return volume_; }
  int slot() const { return slot_; }

  void setTargetFolder(const QString &target);
  QString targetFolder() const;
  void setModeFlags(EngineModeFlags flags) { modeFlags_ = flags; }
  EngineModeFlags modeFlags() const { return modeFlags_; }
  void setState(EngineState state);
  EngineState state() const { return state_; }
  // The folder the results page shows; updateFileList is sent only for it.
  void setCurrentRoot(VFSFolderId folder) { currentRoot_ = folder; }
  VFSFolderId currentRoot() const { return currentRoot_; }
  bool isCurrentRoot(const VFSDirNode *folder) const { return folder->id() == currentRoot_; }
  void setCancelRequested(bool requested) { cancelRequested_ = requested; }
  bool cancelRequested() const { return cancelRequested_; }
  void setStopped(bool stopped);
  bool stopped() const { return stopped_; }
  // Blocks until the engine has stopped or left its scanning, recovering and
  // image states, or until `keepWaiting` answers false; it is asked again
  // after each wakeSettleWaiters().
  void waitUntilSettled(const std::function<bool()> &keepWaiting);
  void wakeSettleWaiters();
  // Clears stopped and cancel requested.
  void clearFlags();
  // The open session file each found file's record is appended to.
  void setResultDevice(QIODevice *device) { resultDevice_ = device; }
  QIODevice *resultDevice() const { return resultDevice_; }
  // The section around each of this engine's reads of its medium on the
  // worker, for the disk and carving layers and for the engine itself: it
  // waits while the job is paused, then holds the volume's read lock.
  const read_gate *readGate() const { return &readGate_; }
  void enterRead();
  void leaveRead();
  // The registry of the job whose table made the engine; the engine adds
  // every file it finds. Without one (an engine made outside a job) nothing
  // is registered and no offset counts as found.
  void setFoundFiles(FoundFileRegistry *registry) { foundFiles_ = registry; }
  FoundFileRegistry *foundFiles() const { return foundFiles_; }
  // The pause of the job the engine works for; none: never held.
  void setPauseGate(const PauseGate *gate) { pauseGate_ = gate; }
  const PauseGate *pauseGate() const { return pauseGate_; }
  // Sectors of the medium that could not be read so far, whatever read
  // them, each counted once.
  quint64 readErrorCount() const { return unreadable_.count(); }
  // Failed reads of a sector so far, each time one failed.
  quint64 readFailureCount() const { return unreadable_.failures(); }
  // Where the engine's failed sectors are told across its job's engines.
  void setReadErrorTally(ReadErrorTally *tally) { unreadable_.setTally(tally); }
  // Whether the file recoverFile wrote last holds parts the disk could not
  // read, written as zeros.
  bool lastFileUnreadable() const { return lastFileUnreadable_; }
  // The path the file recoverFile wrote last took (a free name beside an
  // earlier run's file is not the one asked for); empty when it was not
  // written. Read on the worker.
  const QString &lastFilePath() const { return lastFilePath_; }
  // Whether the last recoverFile failed for want of room on the target.
  bool lastFileTargetFull() const { return lastFileTargetFull_; }

protected:
  UnreadableSectors &unreadableSectors() { return unreadable_; }
  void registerFoundFile(quint64 startOffset, VFSFileNode *file);
  bool isFoundAlready(quint64 startOffset) const;
  void setLastFileUnreadable(bool unreadable) { lastFileUnreadable_ = unreadable; }
  // What recoverFile tells of the file it wrote last: its path (empty when
  // not written) and whether the target was full.
  void setLastFileOutcome(const QString &path, bool targetFull)
  {
    lastFilePath_ = path;
    lastFileTargetFull_ = targetFull;
  }

signals:
  void updateRestTime(uint seconds);
  void updateProgressBar(int value, bool absolute);
  // kind: 1 note, 2 warning, 3 error, 4 question. With `pause` the job is
  // held on this line until the user has answered the box.
  void displayEngineMessageDlg(QStringList texts, quint8 kind, bool pause);
  void updateDirTree(QString fullPath, quint8 kind, VFSDirNode *folder);
  void updateFileList(QString fileName, quint8 kind, VFSDirNode *folder);
  void updateRecProgressBarInEngine(int value, bool absolute);
  void updateImageCreationProgressBar(int value);

private:
  static void holdRead(void *engine, int on);

  Volume *volume_;
  std::atomic<VFSFolderId> currentRoot_{0};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> cancelRequested_{false};
  QIODevice *resultDevice_ = nullptr;
  FoundFileRegistry *foundFiles_ = nullptr;
  const int slot_;
  mutable QMutex targetLock_;
  QString target_;
  std::atomic<EngineModeFlags> modeFlags_{EngineModeListing};
  std::atomic<EngineState> state_{EngineIdle};
  QMutex settleLock_;
  QWaitCondition settleChanged_;
  UnreadableSectors unreadable_;
  std::atomic<bool> lastFileUnreadable_{false};
  QString lastFilePath_;
  bool lastFileTargetFull_ = false;
  const read_gate readGate_{holdRead, this};
  std::atomic<const PauseGate *> pauseGate_{nullptr};
  // The lock enterRead took, given back by leaveRead.
  QMutex *heldReadLock_ = nullptr;
};
