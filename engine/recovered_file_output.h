// Where a found file is written under the recovery target, and the opening
// and closing of that output that every engine shares. A file is written
// under a temporary name in its folder and takes its own name only once it
// is whole, so an interrupted run never leaves a partial file that looks
// recovered; a name already taken gets a free one, never overwritten. The
// hidden temporaries a killed run left in a folder go when the next run
// first writes there.
#pragma once

#include "engine/recovered_file.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <array>

// The path under the target's "DqRecoveredFiles" folder for a found file's
// "/"-separated path; it never leads out of that folder.
QString recoveredFilePath(const QString &targetFolder, const QString &relativePath);

// Free names for recovered files: "name.ext", then "name0.ext",
// "name1.ext"... The next number to try is remembered per folder and name
// once that name was found taken, so many files of one name cost no more
// than as many different names, and different names cost no memory.
class RecoveredFileNames {
public:
  // With `unnamedFiles` false every file is written under a temporary name.
  explicit RecoveredFileNames(bool unnamedFiles = true) : unnamedFiles_(unnamedFiles) {}

  // The name to try for `path`: the plain one until it was found taken,
  // then the first numbered one from the remembered number on that no file
  // holds; empty when none is free.
  QString freeName(const QString &path);
  // Taking the plain name of `path` failed: numbered names follow.
  void noteTaken(const QString &path);
  // recoveredFilePath() of the two, with the safe form of the folder part
  // kept from a recent call for the same folder.
  QString outputPath(const QString &targetFolder, const QString &relativePath);
  bool unnamedFiles() const { return unnamedFiles_; }
  void setUnnamedFiles(bool on) { unnamedFiles_ = on; }
  // Whether an output was opened in `folder` already: it is not made again
  // unless an open in it fails. Files of several kinds take turns between a
  // few folders.
  bool openedIn(const QString &folder) const { return openedFolders_.contains(folder); }
  void noteOpenedIn(const QString &folder) { openedFolders_.insert(folder); }

private:
  // The safe path of a relative folder part (up to its last "/") under a
  // target, for the last few folders: files of several kinds take turns
  // between a few folders.
  struct SafeFolder {
    QString target;
    QString folder;
    QString safe;
  };
  QHash<QString, int> nextNumber_;
  std::array<SafeFolder, 8> safeFolders_;
  size_t nextSafeFolder_ = 0;
  QSet<QString> openedFolders_;
  bool unnamedFiles_;
};

// One recovered file being written.
class RecoveredFileOutput {
public:
  RecoveredFileOutput(const QString &path, RecoveredFileNames &names);
  // Drops the file of an output that was not finished.
  ~RecoveredFileOutput();
  RecoveredFileOutput(const RecoveredFileOutput &) = delete;
  RecoveredFileOutput &operator=(const RecoveredFileOutput &) = delete;

  // Creates the folder and opens a new file in it for reading and writing;
  // when that fails the folder is created again and the open tried once
  // more.
  bool open();
  RecoveredFile *file() { return &file_; }
  // Flushes and closes the output. When the copy succeeded and the file was
  // written out whole, it takes a free name from the one asked for and true
  // is answered; otherwise it is removed and false answered.
  bool finish(bool copied);
  // The name the file took; empty until it is finished.
  QString finalPath() const { return finalPath_; }
  // Opening, writing or naming the file failed for want of room (or quota)
  // on the target.
  bool targetFull() const;
  // A failure met outside the output itself, while writing to its file.
  void noteError(int error);

private:
  bool openNamedTemporary(const QString &folder);
  // Names the whole unnamed file.
  bool nameUnnamed();
  // Gives the closed temporary file a free name.
  bool renameTemporary();
  // Where an unnamed file cannot be named, its bytes go to a temporary file
  // that can.
  bool copyToNamedTemporary();

  QString path_;
  RecoveredFileNames &names_;
  RecoveredFile file_;
  bool open_ = false;
  QString temporary_;  // the hidden name written under; empty for an unnamed file
  QString finalPath_;
  int error_ = 0;  // the first failure's error number
};
