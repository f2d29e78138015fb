#include <gtest/gtest.h>

#include "disk/lists.h"
#include "disk/part_desc.h"
#include "engine/recovery_job_context.h"
#include "engine/recovery_thread.h"
#include "tests/engine/fake_recovery_engine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStandardPaths>

#include <functional>
#include <memory>

namespace {

void ensureApplication()
{
  static int argc = 1;
  static char name[] = "test_engine";
  static char *argv[] = {name, nullptr};
  if (!QCoreApplication::instance())
    new QCoreApplication(argc, argv);
  QStandardPaths::setTestModeEnabled(true);
}

bool waitUntil(const std::function<bool()> &done, int milliseconds = 10000)
{
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > milliseconds)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

part_list_node *partitionList(std::initializer_list<int> kinds)
{
  part_list_node *list = nullptr;
  uint64_t offset = 1 << 20;
  for (int kind : kinds) {
    part_desc *part = part_desc_new(nullptr);
    part->part_offset = offset;
    part->part_size = 1 << 20;
    part->upart_type = kind;
    offset += 2 << 20;
    list = part_list_insert(list, part, 1, nullptr);
  }
  return list;
}

class RecoveryThreadTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ensureApplication(); }

  void SetUp() override
  {
    useFakeEngines(&script);
    foundFileRegistry.clear();
    recoverySemaphore.tryAcquire(recoverySemaphore.available());
  }
  void TearDown() override
  {
    closeAllEngines();
    setRecoveryEngineCreatorForTests({});
    foundFileRegistry.clear();
    part_list_free(script.searchResult);
    recoverySemaphore.tryAcquire(recoverySemaphore.available());
  }

  // The thread's signals as this thread receives them, in order.
  void record(RdkRecoveryThread &thread)
  {
    RdkRecoveryThread *t = &thread;
    auto note = [this](const QString &line) { events << line; };
    QObject::connect(t, &RdkRecoveryThread::updateTopLevelItemNameInThread, &receiver,
            [note](QString name, void *) { note("top " + name); });
    QObject::connect(t, &RdkRecoveryThread::FinishScanningInThread, &receiver, [note] { note("finish-scan"); });
    QObject::connect(t, &RdkRecoveryThread::StopScanningInThread, &receiver, [note] { note("stop-scan"); });
    QObject::connect(t, &RdkRecoveryThread::CloseSplashScreenInThread, &receiver, [note] { note("close-splash"); });
    QObject::connect(t, &RdkRecoveryThread::displayEngineMessageDlgInThread, &receiver,
            [note](QStringList texts, quint8 kind, bool pause) {
              note(QString("message %1 %2 %3").arg(texts.join("|")).arg(kind).arg(pause));
            });
    QObject::connect(t, &RdkRecoveryThread::ReSelectTargetDirInThread, &receiver,
            [note](quint32 size) { note(QString("reselect %1").arg(size)); });
    QObject::connect(t, &RdkRecoveryThread::updateRecProgressBarInThread, &receiver,
            [note](int value, bool absolute) { note(QString("progress %1 %2").arg(value).arg(absolute)); });
    QObject::connect(t, &RdkRecoveryThread::FinishRecoveryInThread, &receiver, [note] { note("finish-recovery"); });
    QObject::connect(t, &RdkRecoveryThread::FinishImageCreationInThread, &receiver, [note] { note("finish-image"); });
  }

  void runToEnd(RdkRecoveryThread &thread)
  {
    thread.start();
    ASSERT_TRUE(thread.wait(20000));
    QCoreApplication::processEvents();
  }

  QStringList eventsStartingWith(const QString &prefix) const { return events.filter(QRegExp("^" + prefix)); }

  FakeEngineScript script;
  QObject receiver;
  QStringList events;
};

// A tree of found files for a recovery: `root`/File System/docs/<name>.
struct RecoveryTree {
  explicit RecoveryTree(RecoveryJobContext &job, const QString &rootName = "img.dqd")
  {
    job.rootFolder = std::make_unique<VFSDirNode>(rootName, nullptr);
    docs = job.rootFolder->appendFolder("File System")->appendFolder("docs");
  }
  VFSFileNode *add(RecoveryJobContext &job, const QString &name, quint64 size, int slot)
  {
    VFSFileNode *file =
        docs->appendFile(VFSFileNode(name, docs, 100, QDateTime(), size, job.checkedFiles.size(), quint8(slot), 0,
                                     nullptr, 0));
    job.checkedFiles.insert(file, file);
    return file;
  }
  VFSDirNode *docs;
};

}  // namespace

TEST_F(RecoveryThreadTest, ScanFlagsFollowTaskDepthAndLoading)
{
  struct Case {
    const char *label;
    int wizardMode;
    quint8 deep;
    quint8 loading;
    QStringList calls;
    QStringList tops;
    quint64 files;
  };
  const Case cases[] = {
      {"files fast", WizardModeFiles, 0, 0,
       {"0 prepare 0x1", "1 prepare 0xa", "0 scan File System", "1 scan Raw Files"},
       {"top File System", "top Raw Files"}, 4},
      {"files deep", WizardModeFiles, 1, 0,
       {"0 prepare 0x1", "1 prepare 0x8", "0 scan File System", "1 scan Raw Files"},
       {"top File System", "top Raw Files"}, 4},
      {"photos", WizardModePhotos, 0, 0, {"1 prepare 0x20", "1 scan Raw Files"}, {"top Raw Files"}, 2},
      {"files loaded", WizardModeFiles, 0, 1, {"0 prepare 0x200", "1 prepare 0x200"},
       {"top File System", "top Raw Files"}, 0},
      {"photos loaded", WizardModePhotos, 1, 1, {"1 prepare 0x200"}, {"top Raw Files"}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    script.calls.clear();
    events.clear();
    foundFileRegistry.clear();
    RecoveryJobContext job;
    job.wizardMode = c.wizardMode;
    job.deepScan = c.deep;
    job.loadSavedResult = c.loading;
    RecoveryEngine *shown = nullptr;
    job.currentEngineChanged = [&shown](RecoveryEngine *engine) { shown = engine; };
    {
      RdkRecoveryThread thread(&job);
      record(thread);
      thread.setMode(RecoveryThreadScan);
      runToEnd(thread);
    }
    EXPECT_EQ(script.log(), c.calls);
    EXPECT_EQ(eventsStartingWith("top "), c.tops);
    EXPECT_EQ(events.last(), "finish-scan");
    EXPECT_EQ(shown, engineAt(1));  // the carving engine is the one the file table reads last
    ASSERT_TRUE(job.rootFolder);
    EXPECT_EQ(job.totals.filesFound, c.files);
    EXPECT_EQ(quint64(foundFileRegistry.size()), c.files);
    int filesInTree = 0;
    for (int i = 0; i < job.rootFolder->folderCount(); i++)
      filesInTree += job.rootFolder->folderAt(i)->fileCount();
    EXPECT_EQ(quint64(filesInTree), c.files);
    closeAllEngines();
  }
}

TEST_F(RecoveryThreadTest, StoppedListingIsNotFollowedByCarving)
{
  script.stopListing = true;
  RecoveryJobContext job;
  RdkRecoveryThread thread(&job);
  record(thread);
  thread.setMode(RecoveryThreadScan);
  runToEnd(thread);
  EXPECT_EQ(script.log(), QStringList({"0 prepare 0x1", "1 prepare 0xa", "0 scan File System"}));
  EXPECT_EQ(eventsStartingWith("top "), QStringList({"top File System"}));
  EXPECT_EQ(events.last(), "finish-scan");
  EXPECT_FALSE(engineAt(0)->stopped());  // the job's end clears the engines' flags
}

TEST_F(RecoveryThreadTest, TargetReserveAsksForAnotherFolderBeforeTheCopy)
{
  struct Case {
    const char *label;
    quint64 freeBytes;
    quint64 size;
    bool asks;
  };
  const quint64 size = 5000;
  const Case cases[] = {
      {"exactly the reserve left", size + kRecoveryTargetReserve, size, false},
      {"one byte short of the reserve", size + kRecoveryTargetReserve - 1, size, true},
      {"file larger than the free space", 1000, size, true},
      {"size near the 64-bit limit", quint64(1) << 63, ~quint64(0), true},
  };
  createRecoveryEngine(RecoveryEngineKindCarving, nullptr, nullptr, "/t/", 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    script.calls.clear();
    events.clear();
    RecoveryJobContext job;
    RecoveryTree tree(job);
    tree.add(job, "a.jpg", c.size, 1);
    RdkRecoveryThread thread(&job);
    record(thread);
    QSignalSpy reselect(&thread, &RdkRecoveryThread::ReSelectTargetDirInThread);
    thread.setMode(RecoveryThreadRecover);
    thread.setTargetFreeSpace(c.freeBytes);
    recoverySemaphore.release();  // the dialog's start permit
    thread.start();
    if (c.asks) {
      ASSERT_TRUE(reselect.wait(10000));
      EXPECT_EQ(reselect.at(0).at(0).toUInt(), quint32(c.size));
      EXPECT_FALSE(thread.wait(100));  // no copy until the dialog hands over
      EXPECT_EQ(script.count("1 recover"), 0);
      thread.setTargetFreeSpace(quint64(1) << 40);
      recoverySemaphore.release();
    }
    ASSERT_TRUE(thread.wait(10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(reselect.count(), c.asks ? 1 : 0);
    EXPECT_EQ(script.log(), QStringList({"1 recover img.dqd/File System/docs/a.jpg"}));
    EXPECT_EQ(events.last(), "finish-recovery");
    EXPECT_EQ(recoverySemaphore.available(), 0);
    if (!c.asks) {
      EXPECT_EQ(thread.targetFreeSpace(), kRecoveryTargetReserve);
    }
  }
}

TEST_F(RecoveryThreadTest, SecondRecoveryWaitsForANewFolder)
{
  createRecoveryEngine(RecoveryEngineKindListing, nullptr, nullptr, "/t/", 0);
  createRecoveryEngine(RecoveryEngineKindCarving, nullptr, nullptr, "/t/", 1);
  RecoveryJobContext job;
  RecoveryTree tree(job);
  tree.add(job, "a.txt", 10, 0);
  tree.add(job, "b.jpg", 20, 1);
  RdkRecoveryThread thread(&job);
  record(thread);
  thread.setMode(RecoveryThreadRecover);

  thread.setTargetFreeSpace(quint64(1) << 40);
  recoverySemaphore.release();
  runToEnd(thread);
  EXPECT_EQ(script.count("0 recover"), 1);
  EXPECT_EQ(script.count("1 recover"), 1);

  // Exactly the reserve is left: the first file of the second recovery needs another folder.
  events.clear();
  job.checkedFiles.clear();
  tree.add(job, "c.jpg", 30, 1);
  QSignalSpy reselect(&thread, &RdkRecoveryThread::ReSelectTargetDirInThread);
  thread.setTargetFreeSpace(kRecoveryTargetReserve);
  recoverySemaphore.release();
  thread.start();
  ASSERT_TRUE(reselect.wait(10000));
  EXPECT_FALSE(thread.wait(200));
  EXPECT_EQ(script.count("1 recover"), 1);
  thread.setTargetFreeSpace(quint64(1) << 40);
  recoverySemaphore.release();
  ASSERT_TRUE(thread.wait(10000));
  QCoreApplication::processEvents();
  EXPECT_EQ(script.count("1 recover"), 2);
  // One progress step from the engine and one for the whole file: the
  // engine's progress is passed on once, however many recoveries ran.
  EXPECT_EQ(eventsStartingWith("progress "), QStringList({"progress 1 0", "progress 30 1"}));
  EXPECT_EQ(events.last(), "finish-recovery");
}

TEST_F(RecoveryThreadTest, RecoveryPathsAndFilesOfEmptySlots)
{
  createRecoveryEngine(RecoveryEngineKindCarving, nullptr, nullptr, "/t/", 1);
  struct Case {
    const char *label;
    int wizardMode;
    const char *rootName;
    const char *path;
  };
  const Case cases[] = {
      {"image", WizardModeFiles, "img.dqd", "1 recover img.dqd/File System/a:b/x.doc"},
      {"partition recovery", WizardModePartition, "Disk", "1 recover /Disk/File System/a:b/x.doc"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    script.calls.clear();
    RecoveryJobContext job;
    job.wizardMode = c.wizardMode;
    RecoveryTree tree(job, c.rootName);
    tree.docs->name = "a:b";
    tree.add(job, "x.doc", 1, 1);
    tree.add(job, "orphan.doc", 1, 7);  // no engine in slot 7
    RdkRecoveryThread thread(&job);
    thread.setMode(RecoveryThreadRecover);
    thread.setTargetFreeSpace(quint64(1) << 40);
    recoverySemaphore.release();
    runToEnd(thread);
    EXPECT_EQ(script.log(), QStringList({c.path}));
  }
}

TEST_F(RecoveryThreadTest, LostPartitionSearchThatFindsNothingOrIsStopped)
{
  struct Case {
    const char *label;
    bool waitsForStop;
    bool cancel;
  };
  const Case cases[] = {
      {"nothing found", false, false},
      {"stopped", true, false},
      {"cancelled", true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    script.calls.clear();
    events.clear();
    script.searchUntilCancelled = c.waitsForStop;
    script.searchResult = c.waitsForStop ? partitionList({UP_NTFS, UP_FAT32}) : nullptr;
    RecoveryJobContext job;
    job.wizardMode = WizardModePartition;
    RdkRecoveryThread thread(&job);
    record(thread);
    thread.setMode(RecoveryThreadPartitionRecovery);
    thread.start();
    if (c.waitsForStop) {
      ASSERT_TRUE(waitUntil([&] { return script.count("1 search") == 1; }));
      if (c.cancel)
        thread.Cancel();
      else
        thread.Stop();
    }
    ASSERT_TRUE(thread.wait(10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(script.log(), QStringList({"1 prepare 0x40", "1 search"}));
    EXPECT_EQ(events, QStringList({"close-splash", "message Sorry!\nCould not find any lost partitions! 1 0",
                                   "stop-scan"}));
    EXPECT_EQ(job.foundPartitions, nullptr);
  }
}

TEST_F(RecoveryThreadTest, PausingAndResumingTwiceIsHarmless)
{
  RecoveryJobContext job;
  RdkRecoveryThread thread(&job);
  thread.Pause(true);
  thread.Pause(true);
  EXPECT_TRUE(thread.isPaused());
  EXPECT_FALSE(pauseMutex.tryLock());
  thread.Pause(false);
  thread.Pause(false);
  EXPECT_FALSE(thread.isPaused());
  ASSERT_TRUE(pauseMutex.tryLock());
  pauseMutex.unlock();
  // Nothing runs: stopping has nothing to wait for.
  thread.Stop();
  thread.Cancel();
}

TEST_F(RecoveryThreadTest, ImageCreationRecordsOnlyWhatItCreated)
{
  RecoveryJobContext job;
  job.wizardMode = WizardModeImage;
  job.imagePath = "/images/disk.dqd";
  RdkRecoveryThread thread(&job);
  record(thread);
  thread.setMode(RecoveryThreadImageCreation);
  runToEnd(thread);
  EXPECT_EQ(script.log(), QStringList({"1 prepare 0x80", "1 image /images/disk.dqd"}));
  EXPECT_EQ(script.stateDuringImage, quint32(EngineCreatingImage));
  EXPECT_EQ(engineAt(1)->state(), quint32(EngineIdle));
  EXPECT_EQ(thread.currentEngine(), engineAt(1));
  EXPECT_EQ(events, QStringList({"finish-image"}));
}
