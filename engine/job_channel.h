// What a job on the worker says and hears, and nothing else of the worker:
// its progress, the folders and files it finds, its messages to the user,
// the hand-over of a recovery target, what it met for the window to read
// afterwards, and the cancel or stop asked of it. The worker connects the
// signals to its own, which the window listens to; a test can listen to
// them itself and run a job with no thread at all.
//
// The signals are sent on the thread that runs the job, and must be
// connected directly: the announcements name folders of a tree only that
// thread may read, and a message that holds the job holds its sender.
#pragma once

#include <QObject>
#include <QSemaphore>
#include <QString>
#include <QStringList>

#include <atomic>

#include "engine/file_signal_queue.h"

class PauseGate;
class RecoveryEngine;
class VFSDirNode;

// The free space a recovery always leaves on its target.
constexpr quint64 kRecoveryTargetReserve = 0x6400000;  // 100 MiB

// What the last job met, written by the job before it reports its end and
// read by the window once it has.
struct JobReport {
  // Sectors of the medium that could not be read, each counted once
  // whichever engines read it.
  quint64 readErrors = 0;
  // The last recovery's files written with zeros where the disk could not
  // be read, and those that could not be written at all (paths under the
  // recovery folder).
  QStringList unreadableFiles;
  QStringList unwrittenFiles;
  // The list file naming them beside the recovered files, or the folder it
  // could not be written to.
  QString unreadableListPath;
  QString unreadableListFolder;
  // The last recovery ended at a write that found the target full.
  bool targetFull = false;
};

class JobChannel : public QObject {
  Q_OBJECT

public:
  // The engines the job connects read through `pause`.
  explicit JobChannel(PauseGate *pause, QObject *parent = nullptr);

  // The requests are made on any thread and read by the job at its checks.
  bool cancelled() const { return cancelled_; }
  bool stopRequested() const { return stopRequested_; }
  void cancel() { cancelled_ = true; }
  void requestStop() { stopRequested_ = true; }
  // The requests were for the job just ended; the next one starts afresh.
  void clearRequests();

  // The engine a cancel or stop reaches. A job cancelled or stopped already
  // cancels it at once: a request that came while the job went from one
  // engine to the next must not be lost.
  void setCurrentEngine(RecoveryEngine *engine);
  RecoveryEngine *currentEngine() const { return currentEngine_; }

  // Passes a scanning engine's reports on through this channel, and has it
  // read through the pause gate.
  void connectEngine(RecoveryEngine *engine);
  // The same for an engine that copies a partition into an image.
  void connectImageEngine(RecoveryEngine *engine);

  // Announcements of the tree being filled, on the thread that fills it. A
  // top folder goes before any file announced after it.
  void announceTopFolder(const QString &name, VFSDirNode *folder);
  void announceFolderFile(const QString &fullPath, quint8 kind, VFSDirNode *folder);
  void announceListedFile(const QString &name, quint8 kind, VFSDirNode *folder);
  // The scan's end: finished, or stopped with nothing to show.
  void announceScanEnd(bool finished);

  // With `hold`, returns once the user has answered, unless no one shows it
  // or the job is cancelled or stopped.
  void showMessage(const QStringList &texts, quint8 kind, bool hold) { emit message(texts, kind, hold); }

  // The hand-over between the recovery-target dialog and a recovery: the
  // dialog leaves one permit before it starts a recovery and grants one
  // after the user answered a request for another target; the recovery takes
  // one around each file and gives back none.
  void grantTargetPermits(int count = 1) { targetPermits_.release(count); }
  // Drops whatever permits are left, then grants `count`.
  void resetTargetPermits(int count);
  int targetPermitsLeft() const { return targetPermits_.available(); }
  // Takes the permit for one file; with `askForAnother`, first asks for
  // another target (targetRequested) and waits for the answer. False when
  // the job was cancelled or stopped, before or while it waited.
  bool waitForTarget(bool askForAnother, quint64 size);
  // Answers a recovery that waits for a target, as declined; false when
  // none waits.
  bool releaseTargetWait();
  // Set by the recovery-target dialog; each recovered file's size is taken off.
  void setTargetFreeSpace(quint64 bytes) { targetFreeBytes_ = bytes; }
  quint64 targetFreeSpace() const { return targetFreeBytes_; }

  JobReport &report() { return report_; }
  const JobReport &report() const { return report_; }

signals:
  void progressChanged(int value, bool absolute);
  void restTimeChanged(uint seconds);
  void stepChanged(int step, QString text);
  void initProgressDialog(QString text, bool show);
  void splashScreenClosed();
  void message(QStringList texts, quint8 kind, bool hold);
  void announced(const FileSignal &entry);
  // Bytes of the current file (a piece of it, or the whole file once it is done).
  void recoveryProgress(quint64 value, bool fileDone);
  void recoveryFinished();
  void targetRequested(quint64 size);
  void imageProgress(int value);
  void imageCreationFinished();

private:
  PauseGate *const pause_;
  std::atomic<bool> cancelled_{false};
  // A recovery starts no further file, and every engine the job still makes
  // current is asked to stop.
  std::atomic<bool> stopRequested_{false};
  std::atomic<RecoveryEngine *> currentEngine_{nullptr};
  std::atomic<quint64> targetFreeBytes_{0};
  QSemaphore targetPermits_{0};
  // Set while a recovery waits for the dialog to hand over a permit.
  std::atomic<bool> waitingForTarget_{false};
  JobReport report_;
};
