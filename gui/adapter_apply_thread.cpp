/*
 * Moves records from source slots to destination slots through a transform that the thread object
 * owns. The loop takes one ready slot of each side, locks the pair, transforms, then gives both
 * back in their new state, until an end record or a stop.
 */
#include "gui/adapter_apply_thread.h"

#include <QMutexLocker>

#include "gui/data_adapter.h"
#include "gui/stream_buffer_adapter.h"
#include "platform/fault_trap.h"

namespace {

constexpr unsigned long kIdleMilliseconds = 200;

}  // namespace

RdkAdapterApplyThread::RdkAdapterApplyThread(RdkStreamBufferAdapter *adapter, RdkDataAdapter *transform)
    : adapter_(adapter), transform_(transform)
{
}

RdkAdapterApplyThread::~RdkAdapterApplyThread()
{
  transform_->finish();
  delete transform_;
}

void RdkAdapterApplyThread::run()
{
  fault_trap_thread_stack();
  RdkStreamBufferAdapter &a = *adapter_;
  while (!stop_) {
    if (a.usedSource_.value() <= 0 || a.freeDestination_.value() <= 0) {
      yieldCurrentThread();
      a.idleWait(kIdleMilliseconds);
      continue;
    }
    // The values read above are only a hint, as they may change before this point; the takes are
    // what claim the slots.
    if (!a.usedSource_.take(a.stopping_) || !a.freeDestination_.take(a.stopping_) || stop_)
      break;
    const QPair<int, int> pair = a.takeSlotPair();
    const size_t s = static_cast<size_t>(pair.first);
    const size_t d = static_cast<size_t>(pair.second);
    bool done = false;
    {
      QMutexLocker sourceLock(&a.sourceLocks_[s]);
      QMutexLocker destinationLock(&a.destinationLocks_[d]);
      if (a.source_[s].type == StreamRecordEnd) {
        stop_ = true;
        // An end record carries no result, so the destination is emptied before it is handed on
        // and no completion is signalled.
        a.destination_[d].data.clear();
      } else {
        transform_->transform(a.destination_[d], a.source_[s]);
        a.source_[s].data.clear();
        done = true;
      }
    }
    a.freeSource_.give(a.stopping_);
    a.usedDestination_.give(a.stopping_);
    // Told only once the result can be taken.
    if (done)
      emit applyThreadCompleted(pair.first, pair.second);
  }
}
