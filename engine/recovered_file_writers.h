// Writes whole small recovered files out on a few threads of their own. On
// a recovery of many small files the file system's work for each (making
// it, writing it, naming it, closing it) takes far longer than reading its
// bytes; the writers do that side by side while the worker reads the next
// files. Every file is written as RecoveredFileOutput writes it: whole under
// its name or not at all.
//
// A path is always written by the same thread, in the order it was given,
// so files that ask for one name take their free names in that order.
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <memory>
#include <vector>

class QThread;
class RecoveredFileNames;

class RecoveredFileWriters {
public:
  struct Outcome {
    bool written = false;
    bool targetFull = false;  // it failed for want of room on the target
    QString path;             // the name it took; empty when not written
  };
  class Write;
  using Ticket = std::shared_ptr<Write>;

  explicit RecoveredFileWriters(int threads);
  // Writes what was given and not dropped, then ends the threads.
  ~RecoveredFileWriters();
  RecoveredFileWriters(const RecoveredFileWriters &) = delete;
  RecoveredFileWriters &operator=(const RecoveredFileWriters &) = delete;

  // Queues `bytes` to be written as a new file at `path` (a path under the
  // target, as RecoveredFileNames::outputPath gives it).
  Ticket submit(const QString &path, QByteArray bytes);
  // Waits for the outcome of `ticket`.
  Outcome take(const Ticket &ticket);
  // The writes not begun yet are not tried: they end not written.
  void dropUnstarted();

  // As many threads as make a difference on this machine.
  static int threadsForThisMachine();

private:
  struct Lane;
  void serve(Lane *lane);
  // Marks `write` done and wakes take() when it waits for just that one.
  void finish(Write *write);

  std::vector<std::unique_ptr<Lane>> lanes_;
  // take() sleeps only when the write it needs is not done yet; a writer
  // takes this lock only to wake it.
  QMutex doneLock_;
  QWaitCondition done_;
  std::atomic<const Write *> awaited_{nullptr};
};
