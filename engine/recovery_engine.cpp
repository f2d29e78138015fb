/*
 * Keeps the state common to all engines and two kinds of waiting around it. Reads of the medium
 * run between enterRead and leaveRead, which pass the pause and then hold the volume's lock. State
 * and stop changes are stored first and then announced under settleLock_, the lock
 * waitUntilSettled looks and sleeps with.
 */
#include "engine/recovery_engine.h"

#include "engine/found_file_registry.h"

#include <QMutexLocker>

#include "engine/pause_gate.h"
#include "engine/volume.h"

RecoveryEngine::RecoveryEngine(Volume *volume, int slot) : volume_(volume), slot_(slot)
{
}

RecoveryEngine::~RecoveryEngine() = default;

void RecoveryEngine::enterRead()
{
  // Waiting for the pause before taking the volume lets a preview of the
  // volume go on while the job is paused.
  if (const PauseGate *pause = pauseGate_)
    pause->pass();
  // Remembered so that leaveRead unlocks this same mutex. It is not recursive, so sections must
  // not nest; without a volume nothing is locked.
  heldReadLock_ = volume_ != nullptr ? &volume_->readLock() : nullptr;
  if (heldReadLock_ != nullptr)
    heldReadLock_->lock();
}

void RecoveryEngine::leaveRead()
{
  if (heldReadLock_ != nullptr)
    heldReadLock_->unlock();
  heldReadLock_ = nullptr;
}

void RecoveryEngine::holdRead(void *engine, int on)
{
  auto *self = static_cast<RecoveryEngine *>(engine);
  if (on)
    self->enterRead();
  else
    self->leaveRead();
}

void RecoveryEngine::setTargetFolder(const QString &target)
{
  // A QString cannot be atomic like the flags, so setter and getter copy it under a lock.
  QMutexLocker lock(&targetLock_);
  target_ = target;
}

QString RecoveryEngine::targetFolder() const
{
  QMutexLocker lock(&targetLock_);
  return target_;
}

void RecoveryEngine::registerFoundFile(quint64 startOffset, VFSFileNode *file)
{
  if (foundFiles_ != nullptr)
    foundFiles_->insert(startOffset, file);
}

bool RecoveryEngine::isFoundAlready(quint64 startOffset) const
{
  return foundFiles_ != nullptr && foundFiles_->contains(startOffset);
}

void RecoveryEngine::clearFlags()
{
  stopped_ = false;
  cancelRequested_ = false;
}

void RecoveryEngine::setState(EngineState state)
{
  state_ = state;
  wakeSettleWaiters();
}

void RecoveryEngine::setStopped(bool stopped)
{
  stopped_ = stopped;
  wakeSettleWaiters();
}

void RecoveryEngine::wakeSettleWaiters()
{
  // Taken so a waiter between its look and its wait cannot miss the change.
  QMutexLocker lock(&settleLock_);
  settleChanged_.wakeAll();
}

void RecoveryEngine::waitUntilSettled(const std::function<bool()> &keepWaiting)
{
  QMutexLocker lock(&settleLock_);
  // keepWaiting runs with settleLock_ held: calling setState, setStopped or wakeSettleWaiters from
  // it would deadlock.
  while (keepWaiting() && !stopped_) {
    const EngineState state = state_;
    // EnginePreparing counts as settled, so a wait begun then returns at once.
    if (state != EngineScanning && state != EngineRecovering && state != EngineCreatingImage)
      return;
    settleChanged_.wait(&settleLock_);
  }
}
