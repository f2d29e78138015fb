/*
 * Copies the read errors counted since the job began into its channel's report.
 */
#include "engine/worker_job.h"

#include "engine/job_channel.h"
#include "engine/recovery_job_context.h"

void WorkerJob::noteReadErrors()
{
  channel_->report().readErrors = context_->engines.readErrors().sinceJobBegan();
}
