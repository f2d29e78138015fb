// Every file record of a job by its start offset on the volume; the job owns
// it. The engines and the session loader add to it on the worker while the
// name filter reads it on the GUI thread, under a lock of its own: the tree
// owns the records, and the registry only lists them.
#pragma once

#include <QList>
#include <QReadWriteLock>
#include <QtGlobal>

#include <deque>
#include <vector>

class VFSFileNode;

class FoundFileRegistry {
public:
  // Equal offsets are kept side by side.
  void insert(quint64 startOffset, VFSFileNode *file);
  // Replaces every record of the offset by this one.
  void replace(quint64 startOffset, VFSFileNode *file);
  bool contains(quint64 startOffset) const;
  int size() const;
  QList<VFSFileNode *> files() const;
  // Forgets the records; the tree owns them.
  void clear();

private:
  // A scan registers every file it finds, so the records lie in one array
  // and an open-addressed index finds them by offset, without a node each.
  // A replaced record's entry stays where it was with no file until the
  // array is compacted, so a replace costs no walk over the whole array.
  // The array grows in blocks, never by a copy of all of it, and a larger
  // index is built before the write lock is taken: the name filter on the
  // window's thread must not wait for either.
  struct Entry {
    quint64 startOffset;
    VFSFileNode *file;  // null: replaced
  };
  // An index one size up, built for the entries there were.
  struct GrownIndex {
    std::vector<quint32> index;
    size_t entryCount = 0;
  };
  // The index slot where the search for `startOffset` begins.
  static size_t firstSlot(const std::vector<quint32> &index, quint64 startOffset);
  void addToIndex(std::vector<quint32> &index, quint32 entry) const;
  bool containsLocked(quint64 startOffset) const;
  // The index the next insert needs, when it needs a larger one.
  GrownIndex growIndexAhead() const;
  // `grown` takes the index that was let go of, to be freed outside the lock.
  void insertLocked(quint64 startOffset, VFSFileNode *file, GrownIndex &grown);
  void rebuildIndex(size_t slotCount);
  // Drops the replaced entries once they are as many as the live ones.
  void compactIfSparse();

  mutable QReadWriteLock lock_;
  std::deque<Entry> entries_;
  // No entry lies past the highest offset ever entered: a scan finds its
  // files in the order of their offsets, so asking for the next one takes
  // no search. Meaningless while there are no entries.
  quint64 highestOffset_ = 0;
  size_t replaced_ = 0;  // entries without a file
  std::vector<quint32> slots_;  // entry number + 1; 0 is an empty slot
};
