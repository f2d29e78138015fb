/*
 * Runs the recovery worker thread against scripted engines and checks which engine calls it makes,
 * which signals it sends and what it leaves in the job. A test fills a ScriptedJob, gives the
 * thread a mode and starts it; the engines log their calls in the script while the thread's
 * signals are written as text lines into the event list. Signals sent from the worker are queued
 * to the test's own thread, so the event list stays unchanged until that thread handles events,
 * and tests compare it only afterwards. One script serves the jobs of a test, so loops clear its
 * calls, and where compared the events, between cases. A recovery also needs free space and a
 * permit, set in that order, before it can copy.
 */
#include <gtest/gtest.h>

#include "disk/io/lists.h"
#include "disk/tables/part_desc.h"
#include "engine/app_folder.h"
#include "engine/recovery_job_context.h"
#include "engine/recovery_progress_tally.h"
#include "engine/recovery_thread.h"
#include "engine/session_file.h"
#include "engine/volume.h"
#include "tests/engine/recovery_thread_fixture.h"
#include "tests/support/queued_spy.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Polls the condition while handling this thread's events, so signals queued by a worker are
// delivered during the wait. The condition is tested before the clock, so one that already holds
// gives true whatever the limit; false means the limit passed first.
bool waitUntil(const std::function<bool()> &done, int milliseconds = 10000)
{
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > milliseconds)
      return false;
    // Handling events is limited to about 5 ms a round, so a steady stream of signals cannot keep
    // the condition and the time limit from being looked at.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

// Builds a list of found partitions of the given types, laid out in ascending order without
// overlap. Each is 1 MiB long and starts 2 MiB after the one before: two kinds give partitions at
// 1 MiB and 3 MiB with a gap of 1 MiB between them. The caller takes over the list.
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

// Gives each test a disk of 1 GiB with one mounted and one unmounted partition, an application
// folder of its own, and the script and event list that the checks read. The test framework builds
// a new fixture for each test, so neither session files nor logged calls carry over from one test
// to the next.
class RecoveryThreadTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ensureApplication(); }

  void SetUp() override
  {
    // Session files are written to and read from the application folder, so this has to come
    // before a job runs; appFile finds them in the same place.
    setApplicationFolder(QString::fromStdString(appDir.path()));
    mounted = disk.addPartition("DATA", "/dev/sdb1", "sdb1:/", 1 << 29, 1 << 28, 1, FsCodeFat32, 0);
    // Only this partition gets a mount. The tests expect that to decide whether its file system is
    // listed as well as carved, and which root name the tree gets.
    mounted->setMount({{"/media/data"}, "vfat", 8, 17});
    unmounted = disk.addPartition("no label", kNoLetter, kNoLetter, 1 << 29, 1 << 29, 2, FsCodeNtfs, 0);
  }
  void TearDown() override
  {
    // Frees the list the script holds when the test ends. Lists that a job took over as
    // foundPartitions are freed by the tests themselves.
    part_list_free(script.searchResult);
    // The folder setting lives outside the fixture, while the temporary folder goes with it right
    // after this, so the setting must not go on pointing there.
    setApplicationFolder(QString());
  }

  QString appFile(const char *name) const { return QString::fromStdString(appDir.file(name)); }

  // The thread's signals as this thread receives them, in order.
  void record(RdkRecoveryThread &thread)
  {
    RdkRecoveryThread *t = &thread;
    // The receiver belongs to the test's thread, so for signals sent by the worker these slots run
    // only when that thread handles events. The event list is therefore touched by one thread and
    // needs no lock.
    auto note = [this](const QString &line) { events << line; };
    QObject::connect(t, &RdkRecoveryThread::updateTopLevelItemNameInThread, &receiver,
            [note](QString name, VFSFolderId) { note("top " + name); });
    QObject::connect(t, &RdkRecoveryThread::FinishScanningInThread, &receiver, [note] { note("finish-scan"); });
    QObject::connect(t, &RdkRecoveryThread::StopScanningInThread, &receiver, [note] { note("stop-scan"); });
    QObject::connect(t, &RdkRecoveryThread::CloseSplashScreenInThread, &receiver, [note] { note("close-splash"); });
    QObject::connect(t, &RdkRecoveryThread::displayEngineMessageDlgInThread, &receiver,
            [note](QStringList texts, quint8 kind, bool pause) {
              // Flags are written as 1 or 0 and several texts are joined by a bar: the text
              // "damaged" of kind 2 that holds the job becomes "message damaged 2 1".
              note(QString("message %1 %2 %3").arg(texts.join("|")).arg(kind).arg(pause));
            });
    QObject::connect(t, &RdkRecoveryThread::ReSelectTargetDirInThread, &receiver,
            [note](quint32 size) { note(QString("reselect %1").arg(size)); });
    QObject::connect(t, &RdkRecoveryThread::updateRecProgressBarInThread, &receiver,
            [note](int value, bool absolute) { note(QString("progress %1 %2").arg(value).arg(absolute)); });
    QObject::connect(t, &RdkRecoveryThread::FinishRecoveryInThread, &receiver, [note] { note("finish-recovery"); });
    QObject::connect(t, &RdkRecoveryThread::FinishImageCreationInThread, &receiver, [note] { note("finish-image"); });
  }

  // Runs a job whose worker needs nothing from this thread. No event is handled until the worker
  // has ended, so a job that waits for a folder or for an answered message would sit here until
  // the limit. A failed assertion leaves only this helper; the calling test goes on.
  void runToEnd(RdkRecoveryThread &thread)
  {
    thread.start();
    ASSERT_TRUE(thread.wait(20000));
    QCoreApplication::processEvents();
    // What the GUI thread had no time for in its slices comes now.
    thread.flushFileSignals();
  }

  // The prefix becomes part of a regular expression, so it should hold only plain characters, as
  // the words passed in this document do.
  QStringList eventsStartingWith(const QString &prefix) const { return events.filter(QRegExp("^" + prefix)); }

  testsupport::TempDir appDir;
  DiskVolume disk{"Generic- SD/MMC", "/dev/sdb", quint64(1) << 30, 512, 0, 1, PT_INTEL, true};
  PartitionVolume *mounted = nullptr;
  PartitionVolume *unmounted = nullptr;
  // Shared by the jobs of a test: the settings made here tell the engines how to behave, and their
  // calls are logged here with the slot number first, as in "1 scan Raw Files".
  FakeEngineScript script;
  QObject receiver;
  QStringList events;
};

// A tree of found files for a recovery: `root`/File System/docs/<name>.
struct RecoveryTree {
  // Replaces the job's tree, so nodes of an earlier one must no longer be in use. The docs pointer
  // leads into the new tree and is valid only as long as the job keeps it.
  explicit RecoveryTree(RecoveryJobContext &job, const QString &rootName = "img.dqd")
  {
    job.rootFolder = std::make_unique<VFSDirNode>(rootName, nullptr);
    docs = job.rootFolder->appendFolder("File System")->appendFolder("docs");
  }
  VFSFileNode *add(RecoveryJobContext &job, const QString &name, quint64 size, int slot)
  {
    // The number of files already checked is handed over as the file's index, so the first gets 0
    // and the next 1. The slot names the engine that is to recover the file.
    VFSFileNode *file =
        docs->appendFile(VFSFileNode(name, docs, 100, QDateTime(), size, job.checkedFiles.size(), quint8(slot), 0,
                                     nullptr, 0));
    // The job's checked set points at the node inside the tree and owns no copy, so the set must
    // be cleared or refilled when the tree is replaced.
    job.checkedFiles.insert(file, file);
    return file;
  }
  VFSDirNode *docs;
};

}  // namespace

// Checks the flags that each engine is prepared with and the scans that follow. For the mounted
// partition a deep scan turns the carving engine's 0x6 into 0x4; photo jobs leave out slot 0
// altogether; loading prepares with 0x200 and scans nothing. The script gives two files a scan, so
// two scans make 4 files and carving alone makes 2.
TEST_F(RecoveryThreadTest, ScanFlagsFollowTaskDepthFileSystemAndLoading)
{
  struct Case {
    const char *label;
    Volume *volume;
    int wizardMode;
    quint8 deep;
    quint8 loading;
    QStringList calls;
    QStringList tops;
    quint64 files;
    const char *rootName;
  };
  const QStringList both = {"top File System", "top Raw Files"};
  const Case cases[] = {
      {"files fast, file system known", mounted, WizardModeFiles, 0, 0,
       {"0 prepare 0x1", "1 prepare 0x6", "0 scan File System", "1 scan Raw Files"}, both, 4, "sdb1:/"},
      {"files deep, file system known", mounted, WizardModeFiles, 1, 0,
       {"0 prepare 0x1", "1 prepare 0x4", "0 scan File System", "1 scan Raw Files"}, both, 4, "sdb1:/"},
      // A partition without a mount is only carved.
      {"files fast, no letter", unmounted, WizardModeFiles, 0, 0,
       {"0 prepare 0x1", "1 prepare 0xa", "1 scan Raw Files"}, both, 2, "No Letter"},
      {"files deep, whole disk", &disk, WizardModeFiles, 1, 0,
       {"0 prepare 0x1", "1 prepare 0x8", "0 scan File System", "1 scan Raw Files"}, both, 4, "Generic- SD_MMC"},
      {"photos, file system known", mounted, WizardModePhotos, 0, 0, {"1 prepare 0x10", "1 scan Raw Files"},
       {"top Raw Files"}, 2, "sdb1:/"},
      {"photos, no letter", unmounted, WizardModePhotos, 1, 0, {"1 prepare 0x20", "1 scan Raw Files"},
       {"top Raw Files"}, 2, "No Letter"},
      {"files loaded", mounted, WizardModeFiles, 0, 1, {"0 prepare 0x200", "1 prepare 0x200"}, both, 0, "sdb1:/"},
      {"photos loaded", mounted, WizardModePhotos, 1, 1, {"1 prepare 0x200"}, {"top Raw Files"}, 0, "sdb1:/"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    script.calls.clear();
    events.clear();
    // What a loaded result shows is told below; here only that it scans nothing.
    QFile::remove(appFile("dqdr_fdr.pro"));
    QFile::remove(appFile("dqdr_pdr.pro"));
    ScriptedJob job(&script);
    job.selectedVolume = c.volume;
    job.wizardMode = c.wizardMode;
    job.deepScan = c.deep;
    job.loadSavedResult = c.loading;
    RecoveryEngine *shown = nullptr;
    // Overwritten at each change, so after the run it holds the engine that was made current last.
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
    EXPECT_EQ(shown, job.engines.at(1));  // the carving engine is the one the file table reads last
    ASSERT_TRUE(job.rootFolder);
    EXPECT_EQ(job.rootFolder->name, c.rootName);
    EXPECT_EQ(job.totals.filesFound, c.files);
    EXPECT_EQ(quint64(job.foundFiles.size()), c.files);
    // Only the files directly in the top folders are counted. The sum must match both the job's
    // total and its list of found files, so a file missing from any one of the three shows up.
    int filesInTree = 0;
    for (int i = 0; i < job.rootFolder->folderCount(); i++)
      filesInTree += job.rootFolder->folderAt(i)->fileCount();
    EXPECT_EQ(quint64(filesInTree), c.files);
    // The header is read back only after a real scan. Photo and file jobs keep separate session
    // files, so the name depends on the mode; a deep file scan of the whole disk must have stored
    // its mode, depth 1 and 4 files.
    if (!c.loading) {
      VolumeDescriptor header;
      ASSERT_TRUE(readVolumeDescriptor(appFile(c.wizardMode == WizardModePhotos ? "dqdr_pdr.pro" : "dqdr_fdr.pro"),
                                       &header));
      EXPECT_EQ(header.scanKind, quint32(c.wizardMode));
      EXPECT_EQ(header.deepScan, c.deep);
      EXPECT_EQ(header.totals.filesFound, c.files);
    }
  }
}

// The first job scans only to leave a session file in the application folder. The second job, with
// its own tree and engines, then has to build the same four files from that file alone.
TEST_F(RecoveryThreadTest, LoadedResultRebuildsTheTreeFromTheSessionFile)
{
  ScriptedJob job(&script);
  job.selectedVolume = mounted;
  {
    RdkRecoveryThread thread(&job);
    thread.setMode(RecoveryThreadScan);
    runToEnd(thread);
  }
  // Drops the calls of the real scan, so the count of scans below speaks only for the loading job.
  script.calls.clear();

  ScriptedJob loaded(&script);
  loaded.selectedVolume = mounted;
  loaded.loadSavedResult = 1;
  RdkRecoveryThread thread(&loaded);
  record(thread);
  QObject::connect(&thread, &RdkRecoveryThread::updateDirTreeInThread, &receiver,
                   [this](QString path, quint8 slot, VFSFolderId) { events << QString("dir %1 %2").arg(path).arg(slot); });
  thread.setMode(RecoveryThreadScan);
  runToEnd(thread);
  EXPECT_EQ(script.count("0 scan") + script.count("1 scan"), 0);
  // A folder's last file stands for the ones before it in the same delivery.
  const QStringList dirs = eventsStartingWith("dir ");
  ASSERT_FALSE(dirs.isEmpty());
  EXPECT_TRUE(dirs.contains("dir sdb1:/File System/f0-1.bin 0")) << dirs.join('|').toStdString();
  EXPECT_EQ(dirs.last(), "dir sdb1:/Raw Files/f1-1.bin 1");
  // The first carved file may have no line of its own, because a later one can stand for it. Its
  // index is then -1 and the list's size is used instead, so the order is checked only when both
  // lines are there.
  EXPECT_LT(dirs.indexOf("dir sdb1:/File System/f0-1.bin 0"), dirs.indexOf("dir sdb1:/Raw Files/f1-0.bin 1") < 0
                                                                  ? dirs.size()
                                                                  : dirs.indexOf("dir sdb1:/Raw Files/f1-0.bin 1"));
  EXPECT_EQ(loaded.foundFiles.size(), 4);
  ASSERT_EQ(loaded.rootFolder->folderCount(), 2);
  EXPECT_EQ(loaded.rootFolder->folderAt(1)->fileCount(), 2);
  EXPECT_EQ(events.last(), "finish-scan");
}

TEST_F(RecoveryThreadTest, StoppedListingIsNotFollowedByCarving)
{
  script.stopListing = true;
  ScriptedJob job(&script);
  RdkRecoveryThread thread(&job);
  record(thread);
  thread.setMode(RecoveryThreadScan);
  runToEnd(thread);
  // Both engines are prepared before the first scan starts, so slot 1 appears in the log although
  // its scan never follows. The second top folder is not announced either.
  EXPECT_EQ(script.log(), QStringList({"0 prepare 0x1", "1 prepare 0xa", "0 scan File System"}));
  EXPECT_EQ(eventsStartingWith("top "), QStringList({"top File System"}));
  EXPECT_EQ(events.last(), "finish-scan");
  EXPECT_FALSE(job.engines.at(0)->stopped());  // the job's end clears the engines' flags
}

TEST_F(RecoveryThreadTest, AStopWhileTheWorkerIsBetweenEnginesStopsTheScan)
{
  // The stop comes while the carving engine is prepared, between the two
  // times the listing engine is made current.
  // The worker goes on as soon as the stop is asked for: Stop itself may wait
  // for a busy engine, so nothing may hold the worker until it returns.
  QSemaphore preparing;
  ScriptedJob job(&script);
  RdkRecoveryThread thread(&job);
  // Runs on the worker and holds it inside the preparation of slot 1 until the stop is seen, for
  // at most 10 seconds. This puts the stop at the same point in every run instead of leaving it to
  // timing.
  script.duringPrepare = [&](int slot) {
    if (slot != 1)
      return;
    preparing.release();
    QElapsedTimer waited;
    waited.start();
    while (!thread.isStopRequested() && waited.elapsed() < 10000)
      QThread::msleep(1);
  };
  record(thread);
  thread.setMode(RecoveryThreadScan);
  thread.start();
  // Stop must not be called before the worker has reached that preparation, or it would test a
  // different moment.
  ASSERT_TRUE(preparing.tryAcquire(1, 10000));
  thread.Stop();
  ASSERT_TRUE(thread.wait(20000));
  QCoreApplication::processEvents();
  // The listing scan is still entered after the stop, but carving is not, so the request survives
  // the listing engine being made current again.
  EXPECT_EQ(script.log(), QStringList({"0 prepare 0x1", "1 prepare 0xa", "0 scan File System"}));
  EXPECT_EQ(events.last(), "finish-scan");

  // The next job is not stopped by the last one's stop.
  script.calls.clear();
  // Without this the second run would be held in the preparation of slot 1, waiting for a stop
  // that nobody asks for.
  script.duringPrepare = {};
  thread.resetForNewJob();
  runToEnd(thread);
  EXPECT_EQ(script.count("1 scan"), 1);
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
  // A file is copied without asking only if the reserve remains afterwards: with 5000 bytes, a
  // free space of 5000 plus the reserve passes and one byte less asks. The last case guards the
  // arithmetic in 64 bits, where both the size plus the reserve and the free space less the size
  // wrap round to values that would look like enough room.
  const Case cases[] = {
      {"exactly the reserve left", size + kRecoveryTargetReserve, size, false},
      {"one byte short of the reserve", size + kRecoveryTargetReserve - 1, size, true},
      {"file larger than the free space", 1000, size, true},
      {"size near the 64-bit limit", quint64(1) << 63, ~quint64(0), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    script.calls.clear();
    events.clear();
    ScriptedJob job(&script);
    job.engines.create(RecoveryEngineKindCarving, nullptr, 1);
    RecoveryTree tree(job);
    tree.add(job, "a.jpg", c.size, 1);
    RdkRecoveryThread thread(&job);
    record(thread);
    QueuedSpy reselect(&thread, &RdkRecoveryThread::ReSelectTargetDirInThread);
    thread.setMode(RecoveryThreadRecover);
    // The free space has to be set before the permit is granted, because the permit lets the
    // worker go on and use the value.
    thread.setTargetFreeSpace(c.freeBytes);
    thread.grantTargetPermits();  // the dialog's start permit
    thread.start();
    if (c.asks) {
      ASSERT_TRUE(reselect.arrived(10000));
      // The signal carries the size in 32 bits, so the largest size arrives as 4294967295.
      EXPECT_EQ(reselect.at(0).at(0).toUInt(), quint32(c.size));
      EXPECT_FALSE(thread.wait(100));  // no copy until the dialog hands over
      EXPECT_EQ(script.count("1 recover"), 0);
      // In the last case even this space is far smaller than the file, yet one request is expected
      // and the copy follows: the answer is taken for the waiting file without asking again.
      thread.setTargetFreeSpace(quint64(1) << 40);
      thread.grantTargetPermits();
    }
    ASSERT_TRUE(thread.wait(10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(reselect.count(), c.asks ? 1 : 0);
    EXPECT_EQ(script.log(), QStringList({"1 recover img.dqd/File System/docs/a.jpg"}));
    EXPECT_EQ(events.last(), "finish-recovery");
    // Each grant is used up, the one for the start and the one for the new folder. A permit left
    // over would let a later job run past its wait.
    EXPECT_EQ(thread.targetPermitsLeft(), 0);
    if (!c.asks) {
      // The copied size is taken off the free space: 5000 plus the reserve, less 5000, leaves
      // exactly the reserve.
      EXPECT_EQ(thread.targetFreeSpace(), kRecoveryTargetReserve);
    }
  }
}

TEST_F(RecoveryThreadTest, SecondRecoveryWaitsForANewFolder)
{
  ScriptedJob job(&script);
  job.engines.create(RecoveryEngineKindListing, nullptr, 0);
  job.engines.create(RecoveryEngineKindCarving, nullptr, 1);
  RecoveryTree tree(job);
  tree.add(job, "a.txt", 10, 0);
  tree.add(job, "b.jpg", 20, 1);
  RdkRecoveryThread thread(&job);
  record(thread);
  thread.setMode(RecoveryThreadRecover);

  thread.setTargetFreeSpace(quint64(1) << 40);
  thread.grantTargetPermits();
  runToEnd(thread);
  EXPECT_EQ(script.count("0 recover"), 1);
  EXPECT_EQ(script.count("1 recover"), 1);

  // Exactly the reserve is left: the first file of the second recovery needs another folder.
  events.clear();
  // The first two files stay in the tree, but only checked files are recovered, so the second run
  // handles c.jpg alone.
  job.checkedFiles.clear();
  tree.add(job, "c.jpg", 30, 1);
  QueuedSpy reselect(&thread, &RdkRecoveryThread::ReSelectTargetDirInThread);
  // Taking 30 bytes from a space that equals the reserve would go below it, so the worker has to
  // ask although the start permit is there.
  thread.setTargetFreeSpace(kRecoveryTargetReserve);
  thread.grantTargetPermits();
  thread.start();
  ASSERT_TRUE(reselect.arrived(10000));
  // The start permit must not serve as the answer to the request as well; the worker stays waiting
  // until the second grant.
  EXPECT_FALSE(thread.wait(200));
  EXPECT_EQ(script.count("1 recover"), 1);
  thread.setTargetFreeSpace(quint64(1) << 40);
  thread.grantTargetPermits();
  ASSERT_TRUE(thread.wait(10000));
  QCoreApplication::processEvents();
  // The count includes b.jpg from the first recovery, since the script's calls were not cleared in
  // between.
  EXPECT_EQ(script.count("1 recover"), 2);
  // One progress step from the engine and one for the whole file: the
  // engine's progress is passed on once, however many recoveries ran.
  EXPECT_EQ(eventsStartingWith("progress "), QStringList({"progress 1 0", "progress 30 1"}));
  EXPECT_EQ(events.last(), "finish-recovery");
}

// Files recovered faster than the window can show each one reach it
// gathered: the window never runs behind the recovery, and the totals come
// whole before the recovery's end.
TEST_F(RecoveryThreadTest, RecoveryProgressReachesTheGuiThreadGatheredBeforeTheEnd)
{
  ScriptedJob job(&script);
  job.engines.create(RecoveryEngineKindCarving, nullptr, 1);
  RecoveryTree tree(job);
  const int files = 300;
  quint64 bytes = 0;
  // The sizes run from 1 to 300, so the total is 300 * 301 / 2 = 45150 bytes. Different sizes make
  // a file that is lost or counted twice change the sum.
  for (int i = 0; i < files; i++) {
    tree.add(job, QString("f%1.jpg").arg(i), quint64(i) + 1, 1);
    bytes += quint64(i) + 1;
  }
  RdkRecoveryThread thread(&job);
  record(thread);
  QObject::connect(&thread, &RdkRecoveryThread::recoveryProgressGathered, &receiver,
                   [this](quint64 done, quint64 doneBytes, quint64 pieceBytes) {
                     events << QString("gathered %1 %2 %3").arg(done).arg(doneBytes).arg(pieceBytes);
                   });
  thread.setMode(RecoveryThreadRecover);
  thread.setTargetFreeSpace(quint64(1) << 40);
  thread.grantTargetPermits();
  // The GUI thread takes no event while the worker runs: everything after
  // the first step joins the delivery already on its way.
  runToEnd(thread);
  // One delivery carries all 300 files and 45150 bytes. The piece bytes are 0 because the last
  // step was a finished file, which takes in its pieces.
  EXPECT_EQ(eventsStartingWith("gathered "), QStringList({QString("gathered %1 %2 0").arg(files).arg(bytes)}));
  // The single progress signals are not gathered: each file gives one from the engine and one for
  // the whole file, 600 in all.
  EXPECT_EQ(eventsStartingWith("progress ").size(), 2 * files);
  EXPECT_EQ(events.last(), "finish-recovery");
}

TEST(RecoveryProgress, PiecesCountOnlyForTheFileUnderWay)
{
  struct Step {
    quint64 value;
    bool fileDone;
  };
  // Pieces add up until their file is done, whose full size then replaces them. In the second case
  // 5 + 5 is dropped for the 100 of the finished file, giving 100 and not 110. In the third, 100 +
  // 20 gives 120 bytes for two files, and the last 3 stay as pieces of a file still under way.
  const struct {
    const char *label;
    std::vector<Step> steps;
    quint64 files, bytes, pieceBytes;
  } cases[] = {
      {"pieces of a file not done", {{5, false}, {7, false}}, 0, 0, 12},
      {"a file done takes its pieces in", {{5, false}, {5, false}, {100, true}}, 1, 100, 0},
      {"pieces after the last file done", {{5, false}, {100, true}, {7, false}, {20, true}, {3, false}}, 2, 120, 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    RecoveryProgressTally tally;
    bool first = true;
    for (const Step &step : c.steps) {
      // Only the first step since the last take asks for a delivery.
      EXPECT_EQ(tally.add(step.value, step.fileDone), first);
      first = false;
    }
    const RecoveryProgress taken = tally.take();
    EXPECT_EQ(taken.files, c.files);
    EXPECT_EQ(taken.bytes, c.bytes);
    EXPECT_EQ(taken.pieceBytes, c.pieceBytes);
    // A take empties the tally, and the next step asks for a delivery again.
    const RecoveryProgress rest = tally.take();
    EXPECT_EQ(rest.files + rest.bytes + rest.pieceBytes, 0u);
    EXPECT_TRUE(tally.add(1, true));
  }
}

TEST_F(RecoveryThreadTest, RecoveryPathsAndFilesOfEmptySlots)
{
  struct Case {
    const char *label;
    Volume *volume;
    int wizardMode;
    const char *rootName;
    const char *path;
  };
  // The path handed to the engine depends on the job: the root "sdb1:/" of a mounted partition
  // shrinks to a slash, a partition without a mount and an image keep their root name, and
  // partition recovery puts a slash before it. The colon in the folder name has to come through
  // unchanged.
  const Case cases[] = {
      {"mounted partition", mounted, WizardModeFiles, "sdb1:/", "1 recover /File System/a:b/x.doc"},
      {"partition without a mount", unmounted, WizardModeFiles, "No Letter",
       "1 recover No Letter/File System/a:b/x.doc"},
      {"image", nullptr, WizardModeFiles, "img.dqd", "1 recover img.dqd/File System/a:b/x.doc"},
      {"partition recovery", &disk, WizardModePartition, "Disk", "1 recover /Disk/File System/a:b/x.doc"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    script.calls.clear();
    ScriptedJob job(&script);
    job.engines.create(RecoveryEngineKindCarving, nullptr, 1);
    job.selectedVolume = c.volume;
    job.wizardMode = c.wizardMode;
    RecoveryTree tree(job, c.rootName);
    // The folder is renamed before files are added, so their paths must come from the node's
    // present name.
    tree.docs->name = "a:b";
    tree.add(job, "x.doc", 1, 1);
    tree.add(job, "orphan.doc", 1, 7);  // no engine in slot 7
    RdkRecoveryThread thread(&job);
    thread.setMode(RecoveryThreadRecover);
    thread.setTargetFreeSpace(quint64(1) << 40);
    thread.grantTargetPermits();
    runToEnd(thread);
    // The file of the empty slot is passed over without a call, and it neither ends the recovery
    // nor keeps the thread from finishing.
    EXPECT_EQ(script.log(), QStringList({c.path}));
  }
}

TEST_F(RecoveryThreadTest, PartitionRecoveryScansEachFoundFileSystemInItsOwnSlot)
{
  // Four file systems are found, more than the two engines a file scan uses. The search itself
  // runs in slot 1; after it each partition gets the slot of its place in the list, 0 to 3, and is
  // listed and carved there before the next one begins.
  script.searchResult = partitionList({UP_NTFS, UP_EXT2, UP_FAT32, UP_EXFAT});
  ScriptedJob job(&script);
  job.selectedVolume = &disk;
  job.wizardMode = WizardModePartition;
  {
    RdkRecoveryThread thread(&job);
    record(thread);
    thread.setMode(RecoveryThreadPartitionRecovery);
    runToEnd(thread);
  }
  EXPECT_EQ(script.log(), QStringList({"1 prepare 0x40", "1 search",                                         //
                                       "0 partition", "0 prepare 0x4", "0 list File System", "0 scan Raw Files",  //
                                       "1 partition", "1 prepare 0x4", "1 list File System", "1 scan Raw Files",  //
                                       "2 partition", "2 prepare 0x4", "2 list File System", "2 scan Raw Files",  //
                                       "3 partition", "3 prepare 0x4", "3 list File System", "3 scan Raw Files"}));
  EXPECT_EQ(eventsStartingWith("top "), QStringList({"top 0 NTFS", "top 1 ext2", "top 2 FAT32", "top 3 EXFAT"}));
  EXPECT_EQ(events.first(), "close-splash");
  EXPECT_EQ(events.last(), "finish-scan");
  ASSERT_TRUE(job.rootFolder);
  EXPECT_EQ(job.rootFolder->name, "Generic- SD_MMC");
  ASSERT_EQ(job.rootFolder->folderCount(), 4);
  // The second folder of a partition holds the carved files. With two in each of the four
  // partitions, the totals below come to 8.
  EXPECT_EQ(job.rootFolder->folderAt(3)->folderAt(1)->fileCount(), 2);
  ASSERT_NE(job.foundPartitions, nullptr);
  ASSERT_NE(job.foundPartitionsDisk, nullptr);
  EXPECT_EQ(job.foundPartitionsDisk->partitionCount(), 4);
  // The stored list is one record of fixed size for each partition, with nothing before or after
  // them.
  EXPECT_EQ(QFileInfo(appFile("dqdr_partslist.pro")).size(), 4 * PART_DESC_STORED_SIZE);
  VolumeDescriptor header;
  ASSERT_TRUE(readVolumeDescriptor(appFile("dqdr_partsdr.pro"), &header));
  EXPECT_EQ(header.scanKind, quint32(WizardModePartition));
  EXPECT_EQ(header.totals.filesFound, 8u);
  EXPECT_EQ(job.totals.filesFound, 8u);
  // The found list and the disk built from it outlive the thread, and the test releases them once
  // its checks are done.
  part_list_free(job.foundPartitions);
  delete job.foundPartitionsDisk;
}

// Files found on the worker reach the GUI thread in batches, in order, after
// the top folder they belong to and before the end of the scan; a folder's
// announcement may stand for earlier ones of the same folder, but the last
// file of each folder is announced. What is dropped before the tree goes is
// never delivered.
TEST_F(RecoveryThreadTest, FoundFilesArriveInOrderUnderTheirTopFolderAndCanBeDropped)
{
  script.filesPerScan = 300;
  script.searchResult = partitionList({UP_NTFS, UP_FAT32, UP_EXFAT});
  ScriptedJob job(&script);
  job.selectedVolume = &disk;
  job.wizardMode = WizardModePartition;
  auto recordFiles = [this](RdkRecoveryThread &thread) {
    QObject::connect(&thread, &RdkRecoveryThread::updateDirTreeInThread, &receiver,
                     [this](QString path, quint8, VFSFolderId) { events << "dir " + path; });
  };
  {
    RdkRecoveryThread thread(&job);
    record(thread);
    recordFiles(thread);
    thread.setMode(RecoveryThreadPartitionRecovery);
    // The GUI thread takes events while the worker runs, so batches of every size come.
    thread.start();
    // Events are handled during this wait, unlike in runToEnd, so deliveries overlap with the
    // worker still finding files.
    ASSERT_TRUE(waitUntil([&thread] { return thread.isFinished(); }, 20000));
    QCoreApplication::processEvents();
    thread.flushFileSignals();
  }
  const QStringList tops = {"0 NTFS", "1 FAT32", "2 EXFAT"};
  QStringList seen = events.filter(QRegExp("^(top|dir|finish-scan)"));
  ASSERT_FALSE(seen.isEmpty());
  EXPECT_EQ(seen.takeLast(), "finish-scan");
  for (int part = 0; part < tops.size(); part++) {
    SCOPED_TRACE(part);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.takeFirst(), "top " + tops[part]);
    // Each found partition is carved by the engine of its own slot.
    const VFSDirNode *partition = job.rootFolder->folderAt(part);
    // The carved files are in the last folder of a partition, so this holds whether or not other
    // folders come before it.
    const VFSDirNode *raw = partition->folderAt(partition->folderCount() - 1);
    int previous = -1;
    while (!seen.isEmpty() && seen.first().startsWith("dir ")) {
      // The prefix ends just before the file's number: for partition 0 a name like f0-12.bin
      // leaves "12.bin", and cutting four characters gives 12. Numbers may be skipped but must
      // rise.
      const QString prefix = QString("dir %1f%2-").arg(raw->fullPath()).arg(part);
      const QString line = seen.takeFirst();
      ASSERT_TRUE(line.startsWith(prefix) && line.endsWith(".bin")) << line.toStdString();
      const int index = line.mid(prefix.size()).chopped(4).toInt();
      EXPECT_GT(index, previous);
      previous = index;
    }
    // Whatever was gathered, the last file, number 299, must have been announced.
    EXPECT_EQ(previous, script.filesPerScan - 1);
  }
  EXPECT_TRUE(seen.isEmpty());
  part_list_free(job.foundPartitions);
  delete job.foundPartitionsDisk;
  job.engines.closeAll();
  events.clear();

  // Dropped before delivery: nothing of the scan's files comes, its end does.
  // Dropped by a slot in the middle of a batch: the rest of it does not come.
  script.folderPerFile = true;
  // Each file now has a folder of its own, so no announcement can stand for another and the
  // deliveries can be counted exactly. With 0 the drop comes before any delivery; with 3 it comes
  // from within the third.
  for (int dropAfter : {0, 3}) {
    SCOPED_TRACE(dropAfter);
    ScriptedJob photos(&script);
    photos.selectedVolume = mounted;
    photos.wizardMode = WizardModePhotos;
    RdkRecoveryThread thread(&photos);
    record(thread);
    recordFiles(thread);
    // Connected after the recording slot, and slots run in the order they were connected, so the
    // current file is already counted here. The count is at least 1, which is why a drop after 0
    // has to be made outside this slot.
    QObject::connect(&thread, &RdkRecoveryThread::updateDirTreeInThread, &receiver,
                     [this, &thread, dropAfter](QString, quint8, VFSFolderId) {
                       if (events.filter(QRegExp("^dir ")).size() == dropAfter)
                         thread.discardQueuedFileSignals();
                     });
    thread.setMode(RecoveryThreadScan);
    thread.start();
    ASSERT_TRUE(thread.wait(20000));
    // The worker has ended but no event has been handled yet, so all file signals are still
    // waiting and can be dropped together.
    if (dropAfter == 0)
      thread.discardQueuedFileSignals();
    QCoreApplication::processEvents();
    thread.flushFileSignals();
    EXPECT_EQ(events.filter(QRegExp("^dir ")).size(), dropAfter);
    EXPECT_EQ(events.last(), "finish-scan");
    events.clear();
  }
}

TEST_F(RecoveryThreadTest, LostPartitionSearchThatFindsNothingIsStoppedOrCancelled)
{
  // The last 0 says that the message does not hold the job, so the worker can end while this
  // thread only waits for it.
  const QStringList sorry = {"close-splash", "message Sorry!\nCould not find any lost partitions! 1 0", "stop-scan"};
  struct Case {
    const char *label;
    bool waitsForStop;
    bool cancel;
    bool reportsStop;
    QStringList events;
  };
  const Case cases[] = {
      {"nothing found", false, false, true, sorry},
      {"stopped", true, false, true, sorry},
      {"cancelled", true, true, true, sorry},
      // The job ends without a scan even when the search answers as if it had finished.
      {"cancelled, partitions found", true, true, false, {"close-splash"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    script.calls.clear();
    events.clear();
    // A waiting search is given two partitions as its result, so the last case can tell a
    // cancelled job from one that finished: partitions are there, yet neither a scan nor a message
    // may follow.
    script.searchUntilCancelled = c.waitsForStop;
    script.searchReportsStop = c.reportsStop;
    script.searchResult = c.waitsForStop ? partitionList({UP_NTFS, UP_FAT32}) : nullptr;
    ScriptedJob job(&script);
    job.selectedVolume = &disk;
    job.wizardMode = WizardModePartition;
    RdkRecoveryThread thread(&job);
    record(thread);
    thread.setMode(RecoveryThreadPartitionRecovery);
    thread.start();
    if (c.waitsForStop) {
      // The search must be under way before it is stopped or cancelled, since a request made to a
      // worker without a job has no effect.
      ASSERT_TRUE(waitUntil([&] { return script.count("1 search") == 1; }));
      if (c.cancel)
        thread.Cancel();
      else
        thread.Stop();
    }
    ASSERT_TRUE(thread.wait(10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(script.log(), QStringList({"1 prepare 0x40", "1 search"}));
    // The whole list is compared, so a stray end of scan or a second message fails the case as
    // well.
    EXPECT_EQ(events, c.events);
    EXPECT_FALSE(job.rootFolder);
    part_list_free(job.foundPartitions);
    delete job.foundPartitionsDisk;
  }
}

TEST_F(RecoveryThreadTest, ACancelOrStopEndsOnlyTheJobItWasFor)
{
  for (bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "stopped");
    script.calls.clear();
    script.searchUntilCancelled = true;
    script.searchResult = nullptr;
    ScriptedJob job(&script);
    // Made ahead of the search so that slot 1 holds an engine for the recovery that follows on the
    // same job.
    job.engines.create(RecoveryEngineKindCarving, nullptr, 1);
    job.selectedVolume = &disk;
    job.wizardMode = WizardModePartition;
    RdkRecoveryThread thread(&job);
    thread.setMode(RecoveryThreadPartitionRecovery);
    thread.start();
    ASSERT_TRUE(waitUntil([&] { return script.count("1 search") == 1; }));
    cancel ? thread.Cancel() : thread.Stop();
    ASSERT_TRUE(thread.wait(10000));

    // The same worker then recovers as if nothing had been stopped.
    job.wizardMode = WizardModeFiles;
    RecoveryTree tree(job);
    tree.add(job, "a.jpg", 10, 1);
    thread.setMode(RecoveryThreadRecover);
    thread.setTargetFreeSpace(quint64(1) << 40);
    thread.grantTargetPermits();
    runToEnd(thread);
    EXPECT_EQ(script.count("1 recover"), 1);
  }
  // Neither touches a worker with no job, and nothing is left for the next.
  ScriptedJob job(&script);
  job.engines.create(RecoveryEngineKindCarving, nullptr, 1);
  RecoveryTree tree(job);
  tree.add(job, "b.jpg", 10, 1);
  RdkRecoveryThread idle(&job);
  // Asked for before the thread has ever started. If either request were remembered, the recovery
  // below would end without copying.
  idle.Cancel();
  idle.Stop();
  idle.setMode(RecoveryThreadRecover);
  idle.setTargetFreeSpace(quint64(1) << 40);
  idle.grantTargetPermits();
  runToEnd(idle);
  // The calls of the last round were not cleared, so its one recovery and this one make 2.
  EXPECT_EQ(script.count("1 recover"), 2);
}

TEST_F(RecoveryThreadTest, AMessageThatHoldsTheJobHoldsItUntilAnsweredOrCancelled)
{
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "answered");
    script.calls.clear();
    QSemaphore asked;
    std::atomic<bool> ranOn{false};
    ScriptedJob job(&script);
    // Runs on the worker while slot 0 is prepared. The emit has to block until the message is
    // answered or the job cancelled, and the flag is set only once it returns, which shows whether
    // the worker was really held.
    script.duringPrepare = [&](int slot) {
      if (slot != 0)
        return;
      asked.release();
      emit job.engines.at(0)->displayEngineMessageDlg({"damaged"}, 2, true);
      ranOn = true;
    };
    RdkRecoveryThread thread(&job);
    QStringList shown;
    QObject::connect(
        &thread, &RdkRecoveryThread::displayEngineMessageDlgInThread, &receiver,
        [&](QStringList texts, quint8 kind, bool hold) {
          // Notes the flag at the moment the message is shown; 0 means that the worker was still
          // waiting then.
          shown << QString("%1 %2 %3 ran on %4").arg(texts.join("|")).arg(kind).arg(hold).arg(ranOn.load());
        });
    thread.setMode(RecoveryThreadScan);
    thread.start();
    ASSERT_TRUE(asked.tryAcquire(1, 10000));
    // This thread is busy, as a window is while it draws: the worker must
    // not go on past the message in the meantime.
    EXPECT_FALSE(thread.wait(200));
    EXPECT_FALSE(ranOn);
    if (cancel) {
      // No event has been handled yet, so the message is still queued when the job is cancelled.
      // Handling events afterwards must not bring it up, and no carving may follow.
      thread.Cancel();
      ASSERT_TRUE(thread.wait(10000));
      QCoreApplication::processEvents();
      EXPECT_EQ(shown, QStringList()) << "a message the job no longer waits for is not shown";
      EXPECT_EQ(script.count("1 scan"), 0);
    } else {
      // The message can be shown and answered only while this thread handles events, so a plain
      // wait for the worker would not do here.
      ASSERT_TRUE(finishJob(thread, 10000));
      EXPECT_EQ(shown, QStringList({"damaged 2 1 ran on 0"}));
      EXPECT_EQ(script.count("1 scan"), 1);
    }
  }
}

TEST_F(RecoveryThreadTest, PausingAndResumingTwiceIsHarmless)
{
  ScriptedJob job(&script);
  RdkRecoveryThread thread(&job);
  thread.Pause(true);
  thread.Pause(true);
  EXPECT_TRUE(thread.isPaused());
  // The thread's own state and the gate in the job have to agree after each pair of calls.
  EXPECT_TRUE(job.pause.isClosed());
  thread.Pause(false);
  thread.Pause(false);
  EXPECT_FALSE(thread.isPaused());
  EXPECT_FALSE(job.pause.isClosed());
  // Nothing runs: stopping has nothing to wait for.
  thread.Stop();
  thread.Cancel();
}

TEST_F(RecoveryThreadTest, ImageCreationRecordsOnlyWhatItCreated)
{
  const QString image = QString::fromStdString(appDir.file("disk.dqd"));
  // The file exists in both rounds, so the failed one shows that the record depends on what the
  // engine reports and not on a file being there.
  testsupport::write_file(image.toStdString(), std::string(4096, 'x'));
  // The failed round has to come first: both share one application folder, and a record written by
  // the successful round would still be there. A missing list file counts as size 0.
  for (bool created : {false, true}) {
    SCOPED_TRACE(created ? "created" : "failed");
    script.calls.clear();
    events.clear();
    script.imageCreated = created;
    ScriptedJob job(&script);
    job.selectedVolume = mounted;
    job.wizardMode = WizardModeImage;
    job.imagePath = image;
    RdkRecoveryThread thread(&job);
    record(thread);
    thread.setMode(RecoveryThreadImageCreation);
    runToEnd(thread);
    EXPECT_EQ(script.log(), QStringList({"1 prepare 0x80", "1 image " + image}));
    // The state is taken inside the engine's call, because the engine is idle again once the job
    // has ended.
    EXPECT_EQ(script.stateDuringImage, int(EngineCreatingImage));
    EXPECT_EQ(job.engines.at(1)->state(), EngineIdle);
    EXPECT_EQ(thread.currentEngine(), job.engines.at(1));
    EXPECT_EQ(events, QStringList({"finish-image"}));
    EXPECT_EQ(QFileInfo(appFile("dqdr_imagelist.pro")).size(), created ? kImageListRecordSize : 0);
  }
}
