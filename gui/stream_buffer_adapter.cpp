/*
 * Moves records through two fixed-size rings, one for source records and one for results, with a
 * set of apply threads between them. putSrcData fills a source slot and wakes the threads,
 * takeSlotPair assigns a source slot together with a result slot, and getDestData hands results
 * out in ring order. Each ring has a counter of free slots and one of used slots, and raising
 * stopping_ ends the waits on them.
 */
#include "gui/stream_buffer_adapter.h"

#include <QMutexLocker>
#include <QThread>

#include "gui/adapter_apply_thread.h"
#include "gui/thumbnail_adapter.h"

namespace {

// How long a counter's lock is tried before the stop flag is looked at again.
constexpr int kCounterTryMilliseconds = 100;
// How long a take waits before it looks at an empty counter again.
constexpr unsigned long kEmptyCounterWaitMilliseconds = 10;

}  // namespace

// The value is tested once without the lock and again under it, since another thread may take the
// last slot in between. A take at 0 sleeps and retries until stopping is set; a give has no upper
// bound here.
bool RdkSlotCounter::change(int step, const std::atomic<bool> &stopping)
{
  while (!stopping) {
    if (step > 0 || value_ > 0) {
      if (mutex_.tryLock(kCounterTryMilliseconds)) {
        const bool done = step > 0 || value_ > 0;
        if (done)
          value_ += step;
        mutex_.unlock();
        if (done)
          return true;
      }
    } else {
      QThread::msleep(kEmptyCounterWaitMilliseconds);
    }
  }
  return false;
}

bool RdkSlotCounter::take(const std::atomic<bool> &stopping)
{
  return change(-1, stopping);
}

bool RdkSlotCounter::give(const std::atomic<bool> &stopping)
{
  return change(1, stopping);
}

// A queue length below 1 becomes 1, because ring positions are computed modulo it.
RdkStreamBufferAdapter::RdkStreamBufferAdapter(int, int bufferSize, int queueLength, int threadCount,
                                               QObject *parent)
    : QObject(parent),
      bufferSize_(bufferSize),
      queueLength_(qMax(1, queueLength)),
      source_(static_cast<size_t>(queueLength_)),
      sourceLocks_(new QMutex[static_cast<size_t>(queueLength_)]),
      destination_(static_cast<size_t>(queueLength_)),
      destinationLocks_(new QMutex[static_cast<size_t>(queueLength_)])
{
  resetRings();
  for (int i = 0; i < threadCount; i++) {
    auto *transform = new RdkGetThumbnailAdapter;
    transform->prepare();
    auto *worker = new RdkAdapterApplyThread(this, transform);
    // Sent from the apply thread's loop.
    connect(worker, &RdkAdapterApplyThread::applyThreadCompleted, this,
            &RdkStreamBufferAdapter::streamBufferCompleted, Qt::QueuedConnection);
    workers_.push_back(worker);
  }
}

RdkStreamBufferAdapter::~RdkStreamBufferAdapter()
{
  // A QThread must not be destroyed while it is still running.
  stopThreads();
  for (RdkAdapterApplyThread *worker : workers_)
    delete worker;
}

// Sets the positions without their locks, so it is called only before the threads exist or after
// they have been waited for.
void RdkStreamBufferAdapter::resetRings()
{
  sourceRead_ = sourceWrite_ = 0;
  destinationRead_ = destinationWrite_ = 0;
  freeSource_.reset(queueLength_);
  usedSource_.reset(0);
  freeDestination_.reset(queueLength_);
  usedDestination_.reset(0);
}

void RdkStreamBufferAdapter::setOption(const QString &key, const QString &value)
{
  for (RdkAdapterApplyThread *worker : workers_)
    worker->transform()->configure(key, value);
}

void RdkStreamBufferAdapter::startThreads()
{
  for (RdkAdapterApplyThread *worker : workers_) {
    if (worker->isRunning())
      continue;
    worker->clearStop();
    worker->start(QThread::HighPriority);
  }
}

void RdkStreamBufferAdapter::stopThreads()
{
  // Raised before the wait so that counter calls watching it return false instead of holding up
  // the join, and lowered only once the rings are empty again.
  stopping_ = true;
  for (RdkAdapterApplyThread *worker : workers_)
    worker->requestStop();
  wakeWorkers();
  waitThreads();
  resetRings();
  stopping_ = false;
}

void RdkStreamBufferAdapter::waitThreads()
{
  for (RdkAdapterApplyThread *worker : workers_)
    worker->wait();
}

void RdkStreamBufferAdapter::idleWait(unsigned long milliseconds)
{
  // wakeAll runs under the same lock; a wake-up that comes before this wait is not remembered, and
  // the timeout limits the delay.
  QMutexLocker lock(&idleLock_);
  idle_.wait(&idleLock_, milliseconds);
}

void RdkStreamBufferAdapter::wakeWorkers()
{
  QMutexLocker lock(&idleLock_);
  idle_.wakeAll();
}

int RdkStreamBufferAdapter::putSrcData(const StreamRecord &record)
{
  // A full ring is refused at once, as take alone would keep waiting for a slot.
  if (freeSource_.value() == 0 || !freeSource_.take(stopping_))
    return NoRoom;
  if (record.type == StreamRecordEnd || stopping_) {
    stopping_ = true;
    return Taken;
  }
  {
    QMutexLocker position(&sourcePositionLock_);
    const int w = sourceWrite_;
    QMutexLocker slot(&sourceLocks_[static_cast<size_t>(w)]);
    source_[static_cast<size_t>(w)] = record;
    // With four slots, position 3 is followed by 0.
    sourceWrite_ = (w + 1) % queueLength_;
  }
  if (usedSource_.give(stopping_))
    wakeWorkers();
  return Taken;
}

QPair<int, int> RdkStreamBufferAdapter::takeSlotPair()
{
  // Both positions advance under both locks, so result slots follow the order of the source slots
  // whichever thread asks. No counter is checked here.
  QMutexLocker sourcePosition(&sourcePositionLock_);
  QMutexLocker destinationPosition(&destinationPositionLock_);
  const QPair<int, int> pair(sourceRead_, destinationWrite_);
  sourceRead_ = (sourceRead_ + 1) % queueLength_;
  destinationWrite_ = (destinationWrite_ + 1) % queueLength_;
  return pair;
}

int RdkStreamBufferAdapter::getDestData(StreamRecord *out)
{
  if (usedDestination_.value() <= 0)
    return NothingDone;
  if (!usedDestination_.take(stopping_))
    return Stopping;
  {
    QMutexLocker position(&destinationPositionLock_);
    const int r = destinationRead_;
    QMutexLocker slot(&destinationLocks_[static_cast<size_t>(r)]);
    if (destination_[static_cast<size_t>(r)].type == StreamRecordEnd)
      return Stopping;
    *out = destination_[static_cast<size_t>(r)];
    // Drops the ring's hold on the payload now, not when the slot is next overwritten.
    destination_[static_cast<size_t>(r)].data.clear();
    destinationRead_ = (r + 1) % queueLength_;
  }
  freeDestination_.give(stopping_);
  return stopping_ ? Stopping : Taken;
}
