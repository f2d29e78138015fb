// A pipeline of two rings of slots: records put into the source ring are
// transformed by worker threads into the destination ring, and the owner is
// told by streamBufferCompleted when one is ready to take. The file table
// uses it with one worker that makes thumbnails.
#pragma once

#include <QMutex>
#include <QObject>
#include <QPair>
#include <QWaitCondition>

#include <atomic>
#include <memory>
#include <vector>

#include "gui/stream_record.h"

class RdkAdapterApplyThread;

// A count of ring slots under a lock of its own. Takes and gives try the lock
// in short steps, so they notice an adapter that begins to stop.
class RdkSlotCounter {
public:
  int value() const { return value_; }
  void reset(int value) { value_ = value; }
  // Takes one, waiting while there is none; false when `stopping` was set first.
  bool take(const std::atomic<bool> &stopping);
  bool give(const std::atomic<bool> &stopping);

private:
  bool change(int step, const std::atomic<bool> &stopping);

  QMutex mutex_;
  std::atomic<int> value_{0};
};

class RdkStreamBufferAdapter : public QObject {
  Q_OBJECT

public:
  enum Result { NoRoom = 0, NothingDone = 0, Taken = 2, Stopping = 3 };

  // `unused` is kept for the callers' sake; `bufferSize` limits nothing.
  RdkStreamBufferAdapter(int unused, int bufferSize, int queueLength, int threadCount, QObject *parent = nullptr);
  // Stops the workers (letting a transform in progress finish) and waits for them.
  ~RdkStreamBufferAdapter() override;

  // Hands the pair to every worker's transform.
  void setOption(const QString &key, const QString &value);
  void startThreads();
  // Asks every worker to end, waits until each has, and empties both rings.
  // No thread is ever killed: a worker ends between two records.
  void stopThreads();
  void waitThreads();

  // Taken (2), or NoRoom (0) when every source slot is in use.
  int putSrcData(const StreamRecord &record);
  // Taken (2) with the next finished record in ring order, NothingDone (0),
  // or Stopping (3) while the adapter stops or at the end of the stream.
  int getDestData(StreamRecord *out);
  // The next (source slot, destination slot) for a worker.
  QPair<int, int> takeSlotPair();

  int queueLength() const { return queueLength_; }
  // Records put and not yet taken by a worker.
  int waitingSources() const { return usedSource_.value(); }
  int bufferSize() const { return bufferSize_; }

signals:
  void streamBufferCompleted(int sourceSlot, int destinationSlot);

private:
  friend class RdkAdapterApplyThread;

  // A worker's wait while there is nothing to do; cut short by new work or a stop.
  void idleWait(unsigned long milliseconds);
  void wakeWorkers();
  void resetRings();

  const int bufferSize_;
  const int queueLength_;
  std::vector<RdkAdapterApplyThread *> workers_;

  std::vector<StreamRecord> source_;
  std::unique_ptr<QMutex[]> sourceLocks_;
  QMutex sourcePositionLock_;
  int sourceRead_ = 0;
  int sourceWrite_ = 0;

  std::vector<StreamRecord> destination_;
  std::unique_ptr<QMutex[]> destinationLocks_;
  QMutex destinationPositionLock_;
  int destinationRead_ = 0;
  int destinationWrite_ = 0;

  RdkSlotCounter freeSource_;
  RdkSlotCounter usedSource_;
  RdkSlotCounter freeDestination_;
  RdkSlotCounter usedDestination_;

  std::atomic<bool> stopping_{false};
  QMutex idleLock_;
  QWaitCondition idle_;
};
