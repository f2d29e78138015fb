// The copy of the chosen partition into an image file; a finished image is
// recorded so a later scan of it knows its source.
#pragma once

#include "engine/worker_job.h"

class ImageCreationJob : public WorkerJob {
public:
  using WorkerJob::WorkerJob;
  void run() override;
};
