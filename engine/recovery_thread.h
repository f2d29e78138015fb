// The worker thread of a recovery wizard. Every long job (a scan, the
// recovery of the ticked files, a lost-partition search with the scans of the
// partitions it found, an image creation, the reloading of a saved scan) is
// an object of its own (see worker_job.h) that run() makes and runs, off the
// GUI thread. The object itself lives on the GUI thread and its slots are
// called there. Its signals carry the suffix InThread; those of progress,
// steps, the ends of a recovery or an image creation and the requests for a
// new target are sent on the worker (the engines' signals are passed on
// there) and reach the GUI queued. The found-file announcements,
// the top folders, the scan's end and the engines' messages are sent on the
// GUI thread.
#pragma once

#include <QSemaphore>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>

#include "engine/file_signal_queue.h"
#include "engine/message_hold.h"
#include "engine/vfs_tree.h"

class RecoveryEngine;
class WorkerJob;
struct RecoveryJobContext;

// The free space a recovery always leaves on its target.
constexpr quint64 kRecoveryTargetReserve = 0x6400000;  // 100 MiB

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
  void setTargetFreeSpace(quint64 bytes) { targetFreeBytes_ = bytes; }
  quint64 targetFreeSpace() const { return targetFreeBytes_; }
  // The job's pause gate is closed: its engines wait at their next read.
  bool isPaused() const;
  bool isStopRequested() const { return stopRequested_; }
  RecoveryEngine *currentEngine() const { return currentEngine_; }
  // Sectors of the medium that could not be read during the last job, each
  // counted once whichever engines read it. Read once the job reported its end.
  quint64 lastJobReadErrors() const { return lastJobReadErrors_; }
  // The files of the last recovery written with zeros where the disk could
  // not be read, and those that could not be written at all (paths under the
  // recovery folder), and the list file naming them beside the recovered
  // files (empty when none was needed or it could not be written). Read once
  // the recovery reported its end.
  const QStringList &unreadableFiles() const { return unreadableFiles_; }
  const QStringList &unwrittenFiles() const { return unwrittenFiles_; }
  const QString &unreadableListPath() const { return unreadableListPath_; }
  // The folder a needed list could not be written to; empty otherwise.
  const QString &unreadableListFolder() const { return unreadableListFolder_; }
  // The last recovery ended at a write that found the target full.
  bool targetWasFull() const { return targetFull_; }

  // The hand-over between the recovery-target dialog and a recovery: the
  // dialog leaves one permit before it starts a recovery and grants one
  // after the user answered a request for another target; the recovery takes
  // one around each file and gives back none.
  void grantTargetPermits(int count = 1) { targetPermits_.release(count); }
  // Drops whatever permits are left, then grants `count`.
  void resetTargetPermits(int count);
  int targetPermitsLeft() const { return targetPermits_.available(); }

  // Forgets the engines and the cancel or stop of the last job, before the engines
  // are freed and a new job starts; only while no job runs.
  void resetForNewJob();

  // Sets the current engine's cancel request and waits, on the calling
  // thread, until the engine reports stopped or leaves its scanning,
  // recovering and image states. Returns at once when no job runs. A message
  // the job waits on is given up first.
  void waitForEngineStop();

  // Sends updateDirTreeInThread for a file added to a folder: from the
  // worker thread in a batch (see FileSignalQueue), on the GUI thread at once.
  // Called by the thread that fills the tree.
  void queueDirTreeUpdate(const QString &fullPath, quint8 kind, VFSDirNode *folder);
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
  void updateImageCreationProgressBarInThread(int value);
  void FinishImageCreationInThread();
  void updateTopLevelItemNameInThread(QString name, VFSFolderId folder);
  void ReSelectTargetDirInThread(quint64 size);
  void CloseSplashScreenInThread();

protected:
  void run() override;

private:
  // The jobs run on the worker and report through its signals and queues.
  friend class ScanJob;
  friend class PartitionSearchJob;
  friend class FileRecoveryJob;
  friend class ImageCreationJob;

  // The job of the mode the worker was started in; null for none.
  std::unique_ptr<WorkerJob> makeJob();
  void connectEngine(RecoveryEngine *engine);
  void connectImageEngine(RecoveryEngine *engine);
  void queueFileSignal(FileSignal entry);
  void deliverFileSignals(const std::shared_ptr<FileSignalQueue::Batch> &batch);
  // Delivers the backlog for up to `sliceMs` (all of it when negative),
  // posting the rest.
  void deliverBacklog(qint64 sliceMs);
  void emitFileSignal(const FileSignal &entry);
  // Shows a top folder before any file announced after it. The top folders,
  // the files and the scan's end reach the GUI thread in the order the
  // worker announced them.
  void announceTopFolder(const QString &name, VFSDirNode *folder);
  // Makes the engine the one Stop, Cancel and the current-root slot act on.
  // A job cancelled already cancels it too: a cancel that came while the
  // worker went from one engine to the next must not be lost.
  void setCurrentEngine(RecoveryEngine *engine);

  void noteJobReadErrors();

  RecoveryJobContext *const context_;
  std::atomic<bool> cancelled_{false};
  // Set by Stop: a recovery starts no further file, and every engine the
  // job still makes current is asked to stop.
  std::atomic<bool> stopRequested_{false};
  std::atomic<int> mode_{RecoveryThreadIdle};
  std::atomic<RecoveryEngine *> currentEngine_{nullptr};
  std::atomic<quint64> targetFreeBytes_{0};
  MessageHold messages_;
  // The engine waitForEngineStop waits for, woken when the job ends.
  std::atomic<RecoveryEngine *> awaitedEngine_{nullptr};
  QSemaphore targetPermits_{0};
  // Set while a recovery waits for the dialog to hand over a permit.
  std::atomic<bool> waitingForTarget_{false};
  FileSignalQueue fileSignals_;
  // GUI thread only.
  FileSignalBacklog backlog_;
  bool continuationPosted_ = false;

  // What the last job met; written by the worker before it reports the end.
  quint64 lastJobReadErrors_ = 0;
  QStringList unreadableFiles_;
  QStringList unwrittenFiles_;
  QString unreadableListPath_;
  QString unreadableListFolder_;
  bool targetFull_ = false;
};
