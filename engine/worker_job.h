// One job of the recovery worker: a scan, the recovery of the ticked files,
// a lost-partition search with the scans of the partitions it found, or an
// image creation. The worker makes the job of the mode it was started in,
// runs it on its thread and drops it when it ends; what outlives the job
// (the tree, the found partitions, the engines) is in the wizard's context
// and the engine table.
#pragma once

class RdkRecoveryThread;
struct RecoveryJobContext;

class WorkerJob {
public:
  WorkerJob(RdkRecoveryThread *worker, RecoveryJobContext *context) : worker_(worker), context_(context) {}
  virtual ~WorkerJob() = default;
  WorkerJob(const WorkerJob &) = delete;
  WorkerJob &operator=(const WorkerJob &) = delete;

  virtual void run() = 0;

protected:
  RdkRecoveryThread *const worker_;
  RecoveryJobContext *const context_;
};
