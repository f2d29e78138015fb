// The worker thread of a recovery wizard. Every long job (a scan, the
// recovery of the ticked files, a lost-partition search with the scans of the
// partitions it found, an image creation, the reloading of a saved scan) is
// an object of its own (see worker_job.h) that run() makes and runs, off the
// GUI thread, and that reports through its channel (see job_channel.h),
// which the worker passes on. The object itself lives on the GUI thread and
// its slots are called there. Its signals carry the suffix InThread; those of progress,
// steps, the ends of a recovery or an image creation and the requests for a
// new target are sent on the worker (the engines' signals are passed on
// there) and reach the GUI queued. The found-file announcements,
// the top folders, the scan's end and the engines' messages are sent on the
// GUI thread.
#pragma once

#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>

#include "engine/file_signal_queue.h"
#include "engine/job_channel.h"
#include "engine/message_hold.h"
#include "engine/recovery_progress_tally.h"
#include "engine/vfs_tree.h"

class RecoveryEngine;
class WorkerJob;
struct RecoveryJobContext;

enum RecoveryThreadMode {
  RecoveryThreadScan = 0,               // Files or Photos Recovery
  RecoveryThreadRecover = 1,            // the ticked files
  RecoveryThreadPartitionRecovery = 2,  // lost-partition search, then a scan of each partition found
  RecoveryThreadImageCreation = 3,
  RecoveryThreadIdle = 4,
};

class RdkRecoveryThread : public QThread {
  Q_OBJECT

public:
  // The context is owned by the wizard and outlives the thread.
  explicit RdkRecoveryThread(RecoveryJobContext *context, QObject *parent = nullptr);
  // Cancels a job still running and waits for it.
  ~RdkRecoveryThread() override;

  void setMode(int mode) { mode_ = mode; }
  int mode() const { return mode_; }
  // Set by the recovery-target dialog; each recovered file's size is taken off.
  void setTargetFreeSpace(quint64 bytes) { channel_.setTargetFreeSpace(bytes); }
  quint64 targetFreeSpace() const { return channel_.targetFreeSpace(); }
  // The job's pause gate is closed: its engines wait at their next read.
  bool isPaused() const;
  bool isStopRequested() const { return channel_.stopRequested(); }
  RecoveryEngine *currentEngine() const { return channel_.currentEngine(); }
  // What the last job met (see JobReport). Read once the job reported its end.
  quint64 lastJobReadErrors() const { return channel_.report().readErrors; }
  const QStringList &unreadableFiles() const { return channel_.report().unreadableFiles; }
  const QStringList &unwrittenFiles() const { return channel_.report().unwrittenFiles; }
  // Empty when no list was needed or it could not be written.
  const QString &unreadableListPath() const { return channel_.report().unreadableListPath; }
  // The folder a needed list could not be written to; empty otherwise.
  const QString &unreadableListFolder() const { return channel_.report().unreadableListFolder; }
  bool targetWasFull() const { return channel_.report().targetFull; }

  // The hand-over between the recovery-target dialog and a recovery (see
  // JobChannel).
  void grantTargetPermits(int count = 1) { channel_.grantTargetPermits(count); }
  void resetTargetPermits(int count) { channel_.resetTargetPermits(count); }
  int targetPermitsLeft() const { return channel_.targetPermitsLeft(); }

  // Forgets the engines and the cancel or stop of the last job, before the engines
  // are freed and a new job starts; only while no job runs.
  void resetForNewJob();

  // Sets the current engine's cancel request and waits, on the calling
  // thread, until the engine reports stopped or leaves its scanning,
  // recovering and image states. Returns at once when no job runs. A message
  // the job waits on is given up first.
  void waitForEngineStop();

  // Drops the file announcements not yet delivered, before the tree they
  // name is freed. GUI thread.
  void discardQueuedFileSignals();
  // Delivers at once every announcement that reached the GUI thread or is
  // on its way there. GUI thread.
  void flushFileSignals();
  // The longest the GUI thread spends on file announcements before it
  // turns to its other events.
  static constexpr qint64 kDeliverySliceMs = 15;

public slots:
  // Pausing twice or resuming twice changes nothing.
  void Pause(bool pause);
  // Stops the running step and keeps the job from starting another one or
  // reporting its end.
  void Cancel();
  // Stops the running step; the job ends as it does after any stopped step.
  // A recovery that waits for another target folder is not waited for: it
  // leaves as soon as it gets its permit, and copies nothing more.
  void Stop();
  void SetCurrentRootInRecThread(VFSFolderId folder);
  // Passes an engine's message on to the GUI thread, where
  // displayEngineMessageDlgInThread is always sent. With `hold`, a worker
  // that sends it waits until the receivers have returned (the box was
  // answered), unless nothing receives it or the job is cancelled or stopped.
  void relayEngineMessage(const QStringList &texts, quint8 kind, bool hold);

signals:
  void updateProgressBarInThread(int value, bool absolute);
  void updateProgressStepsDesLabelInThread(int step, QString text);
  void updateRestTimeInThread(uint seconds);
  void displayInitProgressDlg(QString text, bool show);
  void displayEngineMessageDlgInThread(QStringList texts, quint8 kind, bool pause);
  // The folders go by their numbers in the job's tree: the receiver looks
  // them up there, and one removed since is not found.
  void updateDirTreeInThread(QString fullPath, quint8 kind, VFSFolderId folder);
  void updateFileListInThread(QString fileName, quint8 kind, VFSFolderId folder);
  void FinishScanningInThread();
  void StopScanningInThread();
  void FinishRecoveryInThread();
  // Bytes of the current file (a piece of it, or the whole file once it is done).
  void updateRecProgressBarInThread(quint64 value, bool fileDone);
  // The same progress gathered (see RecoveryProgress), sent on the GUI
  // thread before the recovery's end reaches it.
  void recoveryProgressGathered(quint64 files, quint64 bytes, quint64 pieceBytes);
  void updateImageCreationProgressBarInThread(int value);
  void FinishImageCreationInThread();
  void updateTopLevelItemNameInThread(QString name, VFSFolderId folder);
  void ReSelectTargetDirInThread(quint64 size);
  void CloseSplashScreenInThread();

protected:
  void run() override;

private:
  // The job of the mode the worker was started in; null for none.
  std::unique_ptr<WorkerJob> makeJob();
  // Sends an announcement from the worker thread in a batch (see
  // FileSignalQueue), on the GUI thread at once.
  void queueFileSignal(FileSignal entry);
  void deliverFileSignals(const std::shared_ptr<FileSignalQueue::Batch> &batch);
  // Delivers the backlog for up to `sliceMs` (all of it when negative),
  // posting the rest.
  void deliverBacklog(qint64 sliceMs);
  // The top folders, the files and the scan's end reach the GUI thread in
  // the order the job announced them.
  void emitFileSignal(const FileSignal &entry);
  // Adds a step of the recovery's progress on the worker, posting its
  // delivery when none is on its way.
  void gatherRecoveryProgress(quint64 value, bool fileDone);
  void deliverRecoveryProgress();

  RecoveryJobContext *const context_;
  // The cancel, stop, current engine and target hand-over of the jobs,
  // and what the last one met.
  JobChannel channel_;
  std::atomic<int> mode_{RecoveryThreadIdle};
  MessageHold messages_;
  // The engine waitForEngineStop waits for, woken when the job ends.
  std::atomic<RecoveryEngine *> awaitedEngine_{nullptr};
  FileSignalQueue fileSignals_;
  // GUI thread only.
  FileSignalBacklog backlog_;
  bool continuationPosted_ = false;
  RecoveryProgressTally recoveryProgress_;
};
