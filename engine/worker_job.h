// One job of the recovery worker: a scan, the recovery of the ticked files,
// a lost-partition search with the scans of the partitions it found, or an
// image creation. The worker makes the job of the mode it was started in,
// runs it on its thread and drops it when it ends; what outlives the job
// (the tree, the found partitions, the engines) is in the wizard's context
// and the engine table. The job reports, and hears of a cancel or stop,
// through its channel alone.
#pragma once

class JobChannel;
struct RecoveryJobContext;

class WorkerJob {
public:
  WorkerJob(JobChannel *channel, RecoveryJobContext *context) : channel_(channel), context_(context) {}
  virtual ~WorkerJob() = default;
  WorkerJob(const WorkerJob &) = delete;
  WorkerJob &operator=(const WorkerJob &) = delete;

  virtual void run() = 0;

protected:
  // Keeps in the report the sectors the job could not read.
  void noteReadErrors();

  JobChannel *const channel_;
  RecoveryJobContext *const context_;
};
