/*
 * Passes requests from the table to the loader under one lock, and the loader's records to the
 * pipeline under another, so a slow put does not hold up the list. Each successful tryTakeFirst
 * must be followed by finishRequest, because clearAndWaitForLoader sleeps until taken_ is false.
 */
#include "gui/thumbnail_requests.h"

#include <QMutexLocker>

#include "gui/stream_buffer_adapter.h"

void RdkThumbnailRequests::clear()
{
  QMutexLocker lock(&requestLock_);
  requests_.clear();
}

bool RdkThumbnailRequests::tryReplace(const QList<ThumbnailRequest> &requests)
{
  if (!requestLock_.tryLock())
    return false;
  requests_ = requests;
  requestLock_.unlock();
  requestsArrived_.wakeAll();
  return true;
}

void RdkThumbnailRequests::clearAndWaitForLoader()
{
  QMutexLocker lock(&requestLock_);
  requests_.clear();
  if (!taken_)
    return;
  abandoned_ = true;
  // The wait releases requestLock_, which finishRequest needs to clear taken_; the loop guards
  // against spurious wake-ups.
  while (taken_)
    requestFinished_.wait(&requestLock_);
}

void RdkThumbnailRequests::setAdapter(RdkStreamBufferAdapter *adapter)
{
  QMutexLocker lock(&adapterLock_);
  adapter_ = adapter;
}

int RdkThumbnailRequests::pending() const
{
  QMutexLocker lock(&requestLock_);
  return requests_.size();
}

bool RdkThumbnailRequests::tryTakeFirst(ThumbnailRequest *request)
{
  if (!requestLock_.tryLock())
    return false;
  const bool found = !requests_.isEmpty();
  if (found) {
    *request = requests_.takeFirst();
    // Set under the same lock as the removal, so clearAndWaitForLoader cannot miss a request
    // between list and loader.
    taken_ = true;
    abandoned_ = false;
  }
  requestLock_.unlock();
  return found;
}

int RdkThumbnailRequests::put(const StreamRecord &record)
{
  QMutexLocker lock(&adapterLock_);
  return adapter_ ? adapter_->putSrcData(record) : -1;
}

void RdkThumbnailRequests::finishRequest()
{
  QMutexLocker lock(&requestLock_);
  taken_ = false;
  abandoned_ = false;
  requestFinished_.wakeAll();
}

void RdkThumbnailRequests::waitForRequests(unsigned long milliseconds)
{
  QMutexLocker lock(&requestLock_);
  if (requests_.isEmpty())
    requestsArrived_.wait(&requestLock_, milliseconds);
}

void RdkThumbnailRequests::wake()
{
  QMutexLocker lock(&requestLock_);
  requestsArrived_.wakeAll();
}
