// The recovery of the ticked files to the target folder, one file at a time,
// each by the engine that found it, leaving the target its reserve of free
// space; a list beside the files names those the disk could not read whole
// and those that could not be written. A target found full ends the
// recovery: the files not yet written are listed as such.
#pragma once

#include <QString>

#include "engine/worker_job.h"

class RecoveryEngine;
class VFSDirNode;
class VFSFileNode;

class FileRecoveryJob : public WorkerJob {
public:
  using WorkerJob::WorkerJob;
  void run() override;

private:
  // Takes the start permit (or the one given for a new target) for one file;
  // false when the job was cancelled while it waited.
  bool waitForTargetRoom(quint64 size);
  QString recoveryRelativePath(const VFSFileNode *file);
  // The part of the above before the file's name.
  QString folderRelativePath(const VFSDirNode *folder) const;
  // Writes the list of the files above into `folder`; its path, or empty.
  QString writeUnreadableList(const QString &folder) const;
  // The name the file `engine` wrote last is listed under.
  QString writtenName(const RecoveryEngine *engine, const QString &relativePath) const;

  // The folder part of the file recovered last: the files of a folder
  // mostly come one after the other, and building a folder's path walks up
  // the tree.
  const VFSDirNode *lastFolder_ = nullptr;
  QString lastFolderPath_;
};
