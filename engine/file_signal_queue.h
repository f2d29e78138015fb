// The announcements an engine makes on the worker thread about what a scan
// found (a top folder joined the tree, a file was added to a folder, a file
// was added to the folder on show) and the scan's end, gathered into batches
// for the GUI thread: one posted event carries everything announced since
// the last one was taken, instead of one event with its own copies per file.
// Announcements keep their order; a batch may reach the GUI thread earlier
// than single events would have, never later.
#pragma once

#include <QHash>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>

#include "engine/vfs_tree.h"

struct FileSignal {
  enum Sort : quint8 {
    FileList,    // text: the file's name
    FolderTree,  // text: the file's full path
    TopFolder,   // text: the top folder's name
    ScanFinished,
    ScanStopped,
  };
  QString text;
  VFSFolderId folder;  // 0 for none
  quint8 kind;
  Sort sort;

  // Names a record of the tree: dropped with the tree.
  bool namesRecord() const { return sort == FileList || sort == FolderTree || sort == TopFolder; }
};

class FileSignalQueue {
public:
  struct Batch {
    quint64 generation;
    QVector<FileSignal> entries;
  };

  // Adds an announcement to the open batch (a top folder or the scan's end
  // to a batch of its own). Answers the batch when this opened it: the
  // caller posts one delivery for it.
  std::shared_ptr<Batch> push(FileSignal entry);
  // Takes what `batch` holds and closes it; of a discarded batch only the
  // announcements that name no record are left.
  QVector<FileSignal> take(const std::shared_ptr<Batch> &batch);
  // Forgets the announcements not yet taken that name records of a tree
  // about to be freed.
  void discard();
  // Changes whenever discard() runs; a delivery in progress stops when it does.
  quint64 generation() const;

private:
  mutable QMutex mutex_;
  std::shared_ptr<Batch> open_;
  std::atomic<quint64> generation_{0};
};

// The GUI thread's side: announcements taken from the queue wait here and go
// out a slice at a time, so a flood of found files never holds the window
// for long. A file announcement names a folder, and its receivers read what
// the folder holds when they get it: one for a folder stands for every
// earlier one of the same sort for that folder, which is dropped.
class FileSignalBacklog {
public:
  void append(const QVector<FileSignal> &entries);
  // The next announcement to deliver; false when none is left.
  bool takeNext(FileSignal *entry);
  bool isEmpty() const { return next_ >= entries_.size(); }
  // Drops what names records of the tree; the scan's end stays.
  void discardRecords();

private:
  void compact();

  QVector<FileSignal> entries_;
  int next_ = 0;
  // The position of the last file announcement of each folder and sort.
  QHash<QPair<VFSFolderId, int>, int> last_;
};
