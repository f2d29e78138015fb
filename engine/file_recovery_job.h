// The recovery of the ticked files to the target folder, each read by the
// engine that found it, leaving the target its reserve of free
// space; a list beside the files names those the disk could not read whole
// and those that could not be written. A target found full ends the
// recovery: the files not yet written are listed as such. Small files are
// read whole and written out by writer threads while the next are read; what
// became of each file is taken in the order of the files.
#pragma once

#include <QString>

#include <array>
#include <deque>

#include "engine/recovered_file_output.h"
#include "engine/recovered_file_writers.h"
#include "engine/worker_job.h"

class RecoveryEngine;
class VFSDirNode;
class VFSFileNode;

class FileRecoveryJob : public WorkerJob {
public:
  using WorkerJob::WorkerJob;
  void run() override;

private:
  // One file tried: what became of it is known, or its writer will say.
  struct FileTry {
    RecoveryEngine *engine = nullptr;
    QString relativePath;
    quint64 size = 0;
    bool unreadable = false;
    RecoveredFileWriters::Ticket ticket;  // none: the outcome below holds
    RecoveredFileWriters::Outcome outcome;
  };

  // Takes the start permit (or the one given for a new target) for one file;
  // false when the job was cancelled while it waited.
  bool waitForTargetRoom(quint64 size);
  QString recoveryRelativePath(const VFSFileNode *file);
  // The part of the above before the file's name.
  QString folderRelativePath(const VFSDirNode *folder) const;
  // Writes the list of the files above into `folder`; its path, or empty.
  QString writeUnreadableList(const QString &folder) const;
  // The name a file written at `written` is listed under.
  QString writtenName(const RecoveryEngine *engine, const QString &written, const QString &relativePath) const;
  // Writes `bytes`, read whole by the engine, on a writer thread.
  void writeAside(FileTry step, QByteArray bytes);
  // Notes the outcome of the oldest file still in hand (and drops the
  // writes not begun once the target is full).
  void settleOldest();
  void settleAll();
  // Notes what became of one file; false when the target was found full.
  bool settle(const FileTry &step);

  // The folder part of the last few folders' files: the files of a folder
  // mostly come one after the other, or take turns with a few others, and
  // building a folder's path walks up the tree.
  struct FolderPath {
    const VFSDirNode *folder = nullptr;
    QString path;
  };
  std::array<FolderPath, 8> folderPaths_;
  size_t nextFolderPath_ = 0;

  // Set for the length of a run.
  RecoveredFileWriters *writers_ = nullptr;
  RecoveredFileNames outputPaths_;
  std::deque<FileTry> inHand_;  // in the order of the files
  quint64 bytesInHand_ = 0;
};
