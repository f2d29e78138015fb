// The in-memory picture of what a scan found: folders holding sub-folders and
// files, each file with the byte runs where its data lies on the scanned volume.
//
// The worker appends to the tree while the GUI reads it. Every change to a
// folder's lists takes its tree's lock for writing; a reader on another thread
// holds it for reading while it looks at a folder's lists. Records never move
// once stored. Another thread names a folder by its number in the tree, never
// by its address: the folder may be removed, or its root dropped, before the
// name arrives, so the number is looked up in the live tree first.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QReadWriteLock>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>
#include <vector>

class VFSDirNode;

// One contiguous piece of a file on the volume.
struct VFSFileRun {
  VFSFileRun *next = nullptr;      // null at the end of the chain
  VFSFileRun *previous = nullptr;  // null at the head
  quint64 firstByte = 0;
  quint64 lastByte = 0;  // inclusive
  quint32 dataMark = 0;  // the data flag of the carving extent it came from
};

// A byte range offered to a new file record: a carving extent or a run read
// back from a session file.
struct VFSExtent {
  quint64 firstByte;
  quint64 lastByte;  // inclusive
  quint32 dataMark;
};

struct ScanSummary {
  quint64 filesFound = 0;
  quint64 foldersFound = 0;
  quint64 totalBytes = 0;
  bool stopped = false;           // the user stopped the scan before its end
  bool fastScanLimited = false;   // a fast scan searched only the volume's start
  // A step could not search what it was to search; the reason is for the user.
  QString failure;
  bool folderEntriesUnreadable = false;  // the listing could not read part of a folder
};

void addScanSummary(ScanSummary &totals, const ScanSummary &step);

// A time read off a disk or a session file; 0 means the source keeps none
// (a carved file), which is shown as unknown, never as the start of 1970.
QDateTime timeFromEpoch(qint64 seconds);

// A folder's number in its tree; 0 names none. A tree never gives a number
// twice, so one of a folder removed since is not found instead of naming
// whatever took its place.
using VFSFolderId = quint64;

// What the folders of one tree share: the lock around their lists and the
// numbers they go by. Two trees, of two jobs or of a job's scan and its
// partition search, never wait for each other.
class VFSTree {
public:
  VFSTree() = default;
  VFSTree(const VFSTree &) = delete;
  VFSTree &operator=(const VFSTree &) = delete;

  QReadWriteLock &lock() const { return lock_; }
  // Null once the folder was removed, emptied out of its parent or dropped
  // with its root. A thread other than the one filling the tree holds lock()
  // for reading from the lookup until it is done with the folder.
  VFSDirNode *folder(VFSFolderId id) const { return id != 0 ? folders_.value(id) : nullptr; }

private:
  friend class VFSDirNode;

  mutable QReadWriteLock lock_;
  VFSFolderId lastId_ = 0;
  QHash<VFSFolderId, VFSDirNode *> folders_;
};

class VFSFileNode {
public:
  // Keeps only the runs needed to reach `size`; `runs` may be null (files read
  // back by metadata address have none).
  VFSFileNode(const QString &name, VFSDirNode *parent, quint8 recoverablePercent,
              const QDateTime &modificationTime, quint64 size, quint64 startOffset, quint8 engineSlot,
              quint64 metadataAddress, const QVector<VFSExtent> *runs, quint8 readerFlag);

  // Null when the record holds no run. A copy of a record has the same runs;
  // those of a file in several pieces are shared.
  const VFSFileRun *firstRun() const
  {
    return runs_ ? &runs_->front() : (hasSingleRun_ != 0 ? &singleRun_ : nullptr);
  }
  int runCount() const { return runs_ ? static_cast<int>(runs_->size()) : hasSingleRun_; }

  // The byte fields lie together, so a record costs no padding between them:
  // a scan keeps one per found file.
  QString name;
  VFSDirNode *parent;
  QDateTime modificationTime;
  quint64 startOffset;  // identity in the found-file registry
  quint64 size;
  quint64 metadataAddress;
  quint8 recoverablePercent;  // 0..100
  quint8 checked = 0;         // the user's tick; only the GUI writes it
  quint8 deleted = 1;
  quint8 engineSlot;
  quint8 readerFlag;  // 1: read back through the engine's file-system reader

private:
  quint8 hasSingleRun_ = 0;
  // Most found files lie in one piece: their run is kept here, without a
  // chain of its own.
  VFSFileRun singleRun_;
  std::shared_ptr<const std::vector<VFSFileRun>> runs_;
};

class VFSDirNode {
public:
  // A root with a tree of its own, or a folder about to be stored by its
  // parent; it does not link itself into the parent: use appendFolder for that.
  VFSDirNode(const QString &name, VFSDirNode *parent);
  // A root in a tree that outlives it.
  VFSDirNode(const QString &name, VFSTree &tree);
  ~VFSDirNode();
  VFSDirNode(const VFSDirNode &) = delete;
  VFSDirNode &operator=(const VFSDirNode &) = delete;

  int folderCount() const { return static_cast<int>(folders_.size()); }
  VFSDirNode *folderAt(int index) const { return folders_[static_cast<size_t>(index)].get(); }
  int fileCount() const { return static_cast<int>(files_.size()); }
  VFSFileNode *fileAt(int index) const { return files_[static_cast<size_t>(index)].get(); }

  // The stored record is the one to use from then on.
  VFSDirNode *appendFolder(const QString &name);
  VFSDirNode *insertFolder(int index, const QString &name);
  VFSFileNode *appendFile(VFSFileNode file);
  void removeFolderAt(int index);
  // Empties both lists and clears the filled flag.
  void clear();

  // Each component followed by "/"; a root whose name holds ":" is a volume's
  // root text, which already ends with "/".
  QString fullPath() const;

  VFSTree &tree() const { return *tree_; }
  // Read on the thread that fills the tree, or under its lock.
  VFSFolderId id() const { return id_; }

  QString name;
  VFSDirNode *const parent;
  // Set by the engines once they added a sub-folder or a file.
  std::atomic<quint8> filled{0};

private:
  // Takes a number in the tree; under the tree's write lock.
  void enroll();
  // Gives back the numbers of the folder and of every folder below it, so a
  // folder about to go is no longer found; under the tree's write lock.
  static void withdraw(VFSDirNode *top);
  void releaseChildren();

  std::unique_ptr<VFSTree> ownTree_;  // a root made without a tree
  VFSTree *tree_;
  VFSFolderId id_ = 0;
  std::vector<std::unique_ptr<VFSDirNode>> folders_;
  std::vector<std::unique_ptr<VFSFileNode>> files_;
};

// A folder an engine fills with files it invents a place for holds at most
// this many; further files go to a numbered sibling.
constexpr int kFolderFileLimit = 500;

// The name of the sibling that takes the files of a full folder: the number
// after the last "-" plus one, in at least four digits ("-ORPHAN_FILE-0000"
// gives "-ORPHAN_FILE-0001"); a name without such a number gets "-0001".
QString nextSplitFolderName(const QString &name);

// `folder` while it holds fewer than kFolderFileLimit files; otherwise a new
// sibling named by nextSplitFolderName, appended to the same parent. A root is
// never split.
VFSDirNode *folderWithRoom(VFSDirNode *folder);
