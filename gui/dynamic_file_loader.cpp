#include "gui/dynamic_file_loader.h"

#include "engine/recovery_engine_table.h"
#include "engine/recovery_thread.h"
#include "engine/vfs_tree.h"
#include "gui/stream_record.h"
#include "gui/thumbnail_requests.h"
#include "platform/fault_trap.h"

namespace {

constexpr unsigned long kIdleMilliseconds = 300;
// How long one try for the pause gate lasts before the loader looks whether
// its request was given up.
constexpr int kGateTryMilliseconds = 50;

}  // namespace

RdkDynamicFileLoader::RdkDynamicFileLoader(RdkThumbnailRequests *requests, QObject *parent)
    : QThread(parent), requests_(requests)
{
}

RdkDynamicFileLoader::~RdkDynamicFileLoader()
{
  requestStop();
  wait();
}

void RdkDynamicFileLoader::requestStop()
{
  stop_ = true;
  requests_->wake();
}

void RdkDynamicFileLoader::run()
{
  fault_trap_thread_stack();
  while (!stop_) {
    ThumbnailRequest request;
    if (!requests_->tryTakeFirst(&request)) {
      requests_->waitForRequests(kIdleMilliseconds);
      continue;
    }
    load(request);
    requests_->finishRequest();
  }
}

bool RdkDynamicFileLoader::enterGate(bool *locked)
{
  *locked = false;
  while (!stop_ && !requests_->abandoned()) {
    if (paused_)
      return true;
    if (pauseMutex.tryLock(kGateTryMilliseconds)) {
      *locked = true;
      return true;
    }
  }
  return false;
}

void RdkDynamicFileLoader::load(const ThumbnailRequest &request)
{
  StreamRecord record;
  record.tag = request.row;
  const quint64 size = request.file->size;
  if (readsWhole(size)) {
    // Unlocked exactly when it was locked, whatever the pause mirror says by then.
    bool locked = false;
    if (!enterGate(&locked))
      return;
    if (RecoveryEngineTable *engines = engines_)
      engines->readFileHead(request.file, &record.data, size);
    if (locked)
      pauseMutex.unlock();
  }
  if (!requests_->abandoned())
    requests_->put(record);
}
