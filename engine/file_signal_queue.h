// The per-file announcements an engine makes on the worker thread (a file
// added to a folder, a file added to the folder on show), gathered into
// batches for the GUI thread: one posted event carries every file announced
// since the last one was taken, instead of one event with its own copies per
// file. Announcements keep their order; a batch may reach the GUI thread
// earlier than single events would have, never later.
#pragma once

#include <QMutex>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>

struct FileSignal {
  QString text;  // the full path (a folder-tree update) or the name (a file-list update)
  void *folder;
  quint8 kind;
  bool folderTree;
};

class FileSignalQueue {
public:
  struct Batch {
    quint64 generation;
    QVector<FileSignal> entries;
  };

  // Adds an announcement to the open batch. Answers the batch when this
  // opened it: the caller posts one delivery for it.
  std::shared_ptr<Batch> push(FileSignal entry);
  // Later announcements go into a new batch, delivered after whatever the
  // caller posts next (a top folder that must be shown before its files).
  void seal();
  // Takes what `batch` holds and closes it; empty when the batch was
  // discarded.
  QVector<FileSignal> take(const std::shared_ptr<Batch> &batch);
  // Forgets every batch not yet taken: they name records of a tree about
  // to be freed.
  void discard();
  // Changes whenever discard() runs; a delivery in progress stops when it does.
  quint64 generation() const;

private:
  mutable QMutex mutex_;
  std::shared_ptr<Batch> open_;
  std::atomic<quint64> generation_{0};
};
