/*
 * Serves thumbnail requests one at a time on its own thread: run takes a request, load reads the
 * file and puts a record, and finishRequest follows whether or not a record was put.
 */
#include "gui/dynamic_file_loader.h"

#include "engine/recovery_engine_table.h"
#include "engine/vfs_tree.h"
#include "gui/stream_record.h"
#include "gui/thumbnail_requests.h"
#include "platform/fault_trap.h"

namespace {

constexpr unsigned long kIdleMilliseconds = 300;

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
  // Set before the wake, so the woken loop already sees it.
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

void RdkDynamicFileLoader::load(const ThumbnailRequest &request)
{
  StreamRecord record;
  record.tag = request.row;
  const quint64 size = request.file->size;
  if (readsWhole(size)) {
    // A request given up, or a stop, while the file's volume is busy ends
    // the wait: the table may be waiting for the loader.
    bool gaveUp = false;
    // One read of the pointer serves both the test and the call, as setEngines may change it
    // between them.
    if (RecoveryEngineTable *engines = engines_)
      engines->readFileHead(request.file, &record.data, size, [this, &gaveUp] {
        gaveUp = stop_ || requests_->abandoned();
        return !gaveUp;
      });
    if (gaveUp)
      return;
  }
  // A file too large, or one without engines, still gets a record, with no data.
  if (!requests_->abandoned())
    requests_->put(record);
}
