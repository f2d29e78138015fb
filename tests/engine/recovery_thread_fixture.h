// What the worker thread's tests share: the application object its queued
// signals need, and an engine that acts out a script, for driving the worker
// without a disk: it logs every call it gets and finds made-up files.
#pragma once

#include "engine/found_file_registry.h"
#include "engine/recovery_engine.h"
#include "engine/recovery_engine_table.h"
#include "engine/recovery_job_context.h"
#include "engine/recovery_thread.h"
#include "engine/session_file.h"
#include "engine/vfs_tree.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>

inline void ensureApplication()
{
  static int argc = 1;
  static char name[] = "test_engine";
  static char *argv[] = {name, nullptr};
  if (!QCoreApplication::instance())
    new QCoreApplication(argc, argv);
}

// Runs one job of a fresh worker to its end, as a page starts it; a recovery
// gets room enough on its target. False when it did not end in time.
inline bool runWorkerJob(RecoveryJobContext *job, int mode, unsigned long timeoutMs = 120000)
{
  RdkRecoveryThread thread(job);
  thread.setMode(mode);
  thread.setTargetFreeSpace(quint64(1) << 40);
  if (mode == RecoveryThreadRecover)
    thread.grantTargetPermits();
  thread.start();
  return thread.wait(timeoutMs);
}

// Waits for the job's end while this thread's event loop runs, as a window's
// does: a message that holds the worker is shown, and so answered, here.
inline bool finishJob(QThread &thread, int timeoutMs)
{
  QElapsedTimer timer;
  timer.start();
  while (!thread.wait(5)) {
    if (timer.elapsed() > timeoutMs)
      return false;
    QCoreApplication::processEvents();
  }
  return true;
}

struct FakeEngineScript {
  // What the engines were asked, one line per call: "<slot> <call>[ <detail>]".
  QStringList log() const
  {
    QMutexLocker hold(&lock);
    return calls;
  }
  void record(const QString &line)
  {
    QMutexLocker hold(&lock);
    calls << line;
  }
  int count(const QString &prefix) const
  {
    int n = 0;
    for (const QString &line : log())
      n += line.startsWith(prefix) ? 1 : 0;
    return n;
  }

  int filesPerScan = 2;
  // Each file in a folder of its own below the scan's folder.
  bool folderPerFile = false;
  quint64 fileSize = 1000;
  // A listing scan that is stopped as soon as it starts.
  bool stopListing = false;
  // The search runs until it is asked to stop, then answers `searchResult`.
  bool searchUntilCancelled = false;
  bool searchReportsStop = true;
  part_list_node *searchResult = nullptr;
  bool imageCreated = true;
  // Called on the worker while an engine is being prepared, with its slot.
  std::function<void(int)> duringPrepare;
  // Set while createImage runs: the state the worker gave the engine.
  std::atomic<int> stateDuringImage{-1};

  mutable QMutex lock;
  QStringList calls;
};

class FakeRecoveryEngine : public RecoveryEngine,
                           public ImageCreator,
                           public LostPartitionSearch,
                           public DirectoryReader {
public:
  FakeRecoveryEngine(int kind, Volume *volume, int slot, FakeEngineScript *script)
      : RecoveryEngine(volume, slot), kind(kind), script_(script)
  {
  }

  ScanSummary startScan(VFSDirNode *target) override
  {
    note(QStringLiteral("scan ") + (target ? target->name : QStringLiteral("-")));
    if (cancelRequested()) {
      setStopped(true);
      return {};
    }
    if (kind == RecoveryEngineKindListing && script_->stopListing) {
      setStopped(true);
      return {};
    }
    ScanSummary summary;
    for (int i = 0; i < script_->filesPerScan; i++) {
      const QString name = QStringLiteral("f%1-%2.bin").arg(slot()).arg(i);
      const quint64 offset = (quint64(slot()) << 32) + quint64(i) * 4096;
      VFSDirNode *folder = script_->folderPerFile ? target->appendFolder(QStringLiteral("d%1").arg(i)) : target;
      VFSFileNode *file = folder->appendFile(VFSFileNode(name, folder, 100, QDateTime(), script_->fileSize, offset,
                                                         quint8(slot()), 0, nullptr, 0));
      registerFoundFile(offset, file);
      writeFoundFileRecord(file, resultDevice());
      emit updateDirTree(folder->fullPath() + name, 0, folder);
      summary.filesFound++;
      summary.totalBytes += script_->fileSize;
    }
    emit updateProgressBar(10000, true);
    return summary;
  }
  bool recoverFile(VFSFileNode *, const QString &relativePath) override
  {
    note(QStringLiteral("recover ") + relativePath);
    emit updateRecProgressBarInEngine(1, false);
    if (cancelRequested()) {
      setStopped(true);
      return false;
    }
    return true;
  }
  void readFileHead(VFSFileNode *, QByteArray *, quint64) override {}
  bool openVolume() override { return true; }
  void prepareScan() override
  {
    note(QStringLiteral("prepare 0x") + QString::number(modeFlags(), 16));
    if (script_->duringPrepare)
      script_->duringPrepare(slot());
  }
  bool reopenVolume() override { return true; }
  bool closeVolume() override { return true; }
  bool createImage(const QString &imagePath) override
  {
    note(QStringLiteral("image ") + imagePath);
    script_->stateDuringImage = state();
    return script_->imageCreated;
  }
  part_list_node *searchLostPartitions() override
  {
    note(QStringLiteral("search"));
    setState(EngineScanning);
    if (script_->searchUntilCancelled) {
      while (!cancelRequested())
        QThread::msleep(1);
      setStopped(script_->searchReportsStop);
    }
    part_list_node *found = script_->searchResult;
    script_->searchResult = nullptr;
    return found;
  }
  void setPartition(part_desc *) override { note(QStringLiteral("partition")); }
  ScanSummary listDirectory(VFSDirNode *folder) override
  {
    note(QStringLiteral("list ") + folder->name);
    return {};
  }

  const int kind;

private:
  void note(const QString &what) { script_->record(QString::number(slot()) + QLatin1Char(' ') + what); }

  FakeEngineScript *script_;
};

// Makes every engine of `engines` a fake acting out `script`.
inline void useFakeEngines(RecoveryEngineTable &engines, FakeEngineScript *script)
{
  engines.setCreator(
      [script](int kind, Volume *volume, int slot) -> RecoveryEngineRoles {
        if (kind != RecoveryEngineKindListing && kind != RecoveryEngineKindCarving)
          return nullptr;
        return new FakeRecoveryEngine(kind, volume, slot, script);
      });
}

// A job whose engines are fakes acting out `script`.
struct ScriptedJob : RecoveryJobContext {
  explicit ScriptedJob(FakeEngineScript *script) { useFakeEngines(engines, script); }
};
