/*
 * Exercises the slot table that owns a job's recovery engines, mostly with fakes that count how
 * often they are closed and deleted. The fixture installs a creator, a test fills slots through
 * it, and the shared counters then tell what the table did to engines that no longer exist. Later
 * tests add threads: reads through the table are set against replacing an engine, against a read
 * gate held for a volume, and against a closed pause gate. Those tests depend on order, since the
 * competing read or gate has to be in place before the call under test.
 */
#include <gtest/gtest.h>

#include "engine/found_file_registry.h"
#include "engine/recovery_engine.h"
#include "engine/recovery_engine_table.h"
#include "engine/recovery_job_context.h"
#include "engine/volume.h"

#include <QByteArray>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

// Records what the table does to it.
class FakeEngine : public RecoveryEngine {
public:
  // The counters are borrowed and written until the destructor runs, so they must outlive the
  // engine.
  FakeEngine(int kind, int slot, int *closes, int *deletes, Volume *volume = nullptr)
      : RecoveryEngine(volume, slot), kind(kind), closes_(closes), deletes_(deletes)
  {
  }
  // Counted through a pointer because the test reads the result after the engine itself is gone.
  ~FakeEngine() override { ++*deletes_; }

  ScanSummary startScan(VFSDirNode *) override { return {}; }
  bool recoverFile(VFSFileNode *, const QString &) override { return false; }
  void readFileHead(VFSFileNode *, QByteArray *, quint64) override {}
  bool openVolume() override { return true; }
  void prepareScan() override {}
  bool reopenVolume() override { return true; }
  // Counted apart from deletion, so an engine deleted without being closed first shows up as a
  // difference between the two numbers.
  bool closeVolume() override
  {
    ++*closes_;
    return true;
  }

  const int kind;

private:
  int *closes_;
  int *deletes_;
};

// Gives each test a fresh table whose creator makes counting fakes. `engines` is declared last, so
// it is built after the counters and the registry and destroyed before them.
class EngineTable : public ::testing::Test {
protected:
  EngineTable() { engines.setCreator(fakes()); }

  RecoveryEngineCreator fakes()
  {
    // A kind that is neither listing nor carving gives empty roles, which lets a test play a
    // failed creation.
    return [this](int kind, Volume *volume, int slot) -> RecoveryEngineRoles {
      if (kind != RecoveryEngineKindListing && kind != RecoveryEngineKindCarving)
        return nullptr;
      return new FakeEngine(kind, slot, &closes, &deletes, volume);
    };
  }

  int closes = 0;
  int deletes = 0;
  FoundFileRegistry registry;
  RecoveryEngineTable engines{registry};
};

// An engine whose reads take a while and that notes being deleted during one.
class SlowReader : public FakeEngine {
public:
  SlowReader(int slot, int *closes, int *deletes, std::atomic<int> *reads, std::atomic<bool> *deletedWhileReading)
      : FakeEngine(RecoveryEngineKindCarving, slot, closes, deletes),
        reads_(reads),
        deletedWhileReading_(deletedWhileReading)
  {
  }
  // The body runs while `reading_` still exists, so a deletion from another thread in the middle
  // of a read is noted before the memory goes.
  ~SlowReader() override
  {
    if (reading_)
      *deletedWhileReading_ = true;
  }
  void readFileHead(VFSFileNode *file, QByteArray *head, quint64 maximumLength) override
  {
    // Set before the count goes up: once a test sees `reads` above zero, a read is under way for
    // certain.
    reading_ = true;
    ++*reads_;
    // Long enough for the other thread to try its replacement while the read is still open.
    QThread::msleep(300);
    *head = QByteArray(static_cast<int>(qMin(file->size, maximumLength)) + 5, 'r');  // more than asked for
    reading_ = false;
  }

private:
  std::atomic<bool> reading_{false};
  std::atomic<int> *reads_;
  std::atomic<bool> *deletedWhileReading_;
};

}  // namespace

TEST_F(EngineTable, NewEngineStartsIdleWithListingMode)
{
  RecoveryEngine *engine = engines.create(RecoveryEngineKindCarving, nullptr, 1).engine;
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engines.at(1), engine);
  EXPECT_EQ(engine->slot(), 1);
  EXPECT_EQ(engine->targetFolder(), "");
  EXPECT_EQ(engine->modeFlags(), EngineModeListing);
  EXPECT_EQ(engine->state(), EngineIdle);
  EXPECT_FALSE(engine->stopped());
  EXPECT_FALSE(engine->cancelRequested());
  EXPECT_EQ(engine->currentRoot(), 0u);
  EXPECT_EQ(engine->resultDevice(), nullptr);
  EXPECT_EQ(closes, 0);  // the factory opens and closes nothing of a new engine

  // Both flags are raised first, so the checks below prove that `clearFlags` resets them and not
  // merely that they began false.
  engine->setStopped(true);
  engine->setCancelRequested(true);
  engine->clearFlags();
  EXPECT_FALSE(engine->stopped());
  EXPECT_FALSE(engine->cancelRequested());
}

// Each real kind comes with the roles it plays and no other, so a job never
// asks a listing engine to do what only carving does.
TEST(EngineKinds, EachKindComesWithTheRolesItPlays)
{
  struct Case {
    int kind;
    bool createsImages;
    bool searchesPartitions;
    bool readsPartitions;
  };
  for (const Case &kind :
       {Case{RecoveryEngineKindListing, false, false, false}, Case{RecoveryEngineKindCarving, true, true, true}}) {
    FoundFileRegistry registry;
    RecoveryEngineTable engines{registry};
    // No creator is set here, so the table's own factory makes the engines under test.
    const RecoveryEngineRoles made = engines.create(kind.kind, nullptr, 0);
    ASSERT_NE(made.engine, nullptr);
    EXPECT_EQ(made.imageCreator != nullptr, kind.createsImages) << kind.kind;
    EXPECT_EQ(made.partitionSearch != nullptr, kind.searchesPartitions) << kind.kind;
    EXPECT_EQ(made.directoryReader != nullptr, kind.readsPartitions) << kind.kind;
  }
}

TEST_F(EngineTable, CreatingInAnOccupiedSlotClosesAndDeletesTheOldEngine)
{
  engines.create(RecoveryEngineKindListing, nullptr, 0);
  RecoveryEngine *second = engines.create(RecoveryEngineKindCarving, nullptr, 0).engine;
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(deletes, 1);
  ASSERT_EQ(engines.at(0), second);
  EXPECT_EQ(static_cast<FakeEngine *>(second)->kind, RecoveryEngineKindCarving);

  // The creator knows no kind 2 and returns nothing, yet the old engine is closed and deleted all
  // the same. The slot ends up empty and does not keep its former engine.
  EXPECT_EQ(engines.create(2, nullptr, 0).engine, nullptr);
  EXPECT_EQ(closes, 2);
  EXPECT_EQ(deletes, 2);
  EXPECT_EQ(engines.at(0), nullptr);
}

TEST_F(EngineTable, SlotsOutsideTheTableHoldNothing)
{
  EXPECT_EQ(engines.create(RecoveryEngineKindListing, nullptr, kRecoveryEngineSlots).engine, nullptr);
  EXPECT_EQ(engines.create(RecoveryEngineKindListing, nullptr, -1).engine, nullptr);
  // An engine built for a bad slot and then thrown away would be counted here.
  EXPECT_EQ(deletes, 0);
  EXPECT_EQ(engines.at(kRecoveryEngineSlots), nullptr);
  EXPECT_EQ(engines.at(-1), nullptr);

  // Slot 29 is the last one.
  RecoveryEngine *last = engines.create(RecoveryEngineKindCarving, nullptr, 29).engine;
  // The seventh argument is the engine slot that `forFile` looks up.
  VFSFileNode found("a", nullptr, 100, QDateTime(), 1, 0, 29, 0, nullptr, 0);
  EXPECT_EQ(engines.forFile(&found), last);
  found.engineSlot = 5;  // an empty slot
  EXPECT_EQ(engines.forFile(&found), nullptr);
  found.engineSlot = 200;  // a damaged session file
  EXPECT_EQ(engines.forFile(&found), nullptr);
  EXPECT_EQ(engines.forFile(nullptr), nullptr);
}

TEST_F(EngineTable, TargetAndCloseActOnEveryEngine)
{
  // Every third slot, 0, 3 and so on up to 27, makes ten engines with gaps between them, so the
  // calls below also have to pass over empty slots.
  for (int slot = 0; slot < kRecoveryEngineSlots; slot += 3)
    engines.create(RecoveryEngineKindCarving, nullptr, slot);
  engines.setTargetFolderOnAll("/media/usb/");
  for (int slot = 0; slot < kRecoveryEngineSlots; slot += 3)
    EXPECT_EQ(engines.at(slot)->targetFolder(), "/media/usb/");

  engines.closeAll();
  EXPECT_EQ(closes, 10);
  EXPECT_EQ(deletes, 10);
  for (int slot = 0; slot < kRecoveryEngineSlots; slot++)
    EXPECT_EQ(engines.at(slot), nullptr);
}

// A preview or thumbnail read keeps its engine alive: the worker replacing
// the engine waits until the read is over.
TEST_F(EngineTable, ReplacingAnEngineWaitsForReadsThroughIt)
{
  std::atomic<int> reads{0};
  std::atomic<bool> deletedWhileReading{false};
  // This creator refers to locals of the test. The slow engine is replaced before the test ends,
  // so its destructor still finds them alive.
  engines.setCreator([&](int kind, Volume *, int slot) -> RecoveryEngineRoles {
    if (kind == RecoveryEngineKindCarving)
      return new SlowReader(slot, &closes, &deletes, &reads, &deletedWhileReading);
    return new FakeEngine(kind, slot, &closes, &deletes);
  });
  engines.create(RecoveryEngineKindCarving, nullptr, 4);
  VFSFileNode file("a", nullptr, 100, QDateTime(), 64, 0, 4, 0, nullptr, 0);
  QByteArray head;
  bool read = false;
  std::thread reader([&] { read = engines.readFileHead(&file, &head, 10); });
  // Replacing the engine before the read has begun would prove nothing, so wait until the reader
  // is inside it.
  while (reads == 0)
    QThread::msleep(1);
  // Has to block until the read is over. If it did not, the slow engine's destructor would find
  // `reading_` set.
  engines.create(RecoveryEngineKindListing, nullptr, 4);
  reader.join();
  EXPECT_FALSE(deletedWhileReading);
  EXPECT_EQ(deletes, 1);
  EXPECT_TRUE(read);
  // The engine delivers min(64, 10) + 5 = 15 bytes, and the table cuts them to the 10 asked for.
  EXPECT_EQ(head, QByteArray(10, 'r'));

  // Slot 9 is empty. `head` still holds the ten bytes of the read before, so this also shows that
  // a failed read clears it.
  file.engineSlot = 9;
  EXPECT_FALSE(engines.readFileHead(&file, &head, 10));
  EXPECT_TRUE(head.isEmpty());
}

// Two jobs' tables share nothing: what one makes, replaces or closes leaves
// the other's engines and finds alone.
TEST_F(EngineTable, TablesOfTwoJobsAreApart)
{
  FoundFileRegistry otherRegistry;
  RecoveryEngineTable other{otherRegistry};
  other.setCreator(fakes());
  RecoveryEngine *mine = engines.create(RecoveryEngineKindCarving, nullptr, 1).engine;
  RecoveryEngine *theirs = other.create(RecoveryEngineKindCarving, nullptr, 1).engine;
  EXPECT_EQ(theirs->foundFiles(), &otherRegistry);
  // Both engines sit in slot 1, each of its own table, so neither pushed the other out.
  EXPECT_EQ(deletes, 0);
  EXPECT_EQ(engines.at(1), mine);

  other.setTargetFolderOnAll("/other/");
  EXPECT_EQ(mine->targetFolder(), "");
  engines.closeAll();
  EXPECT_EQ(deletes, 1);
  EXPECT_EQ(other.at(1), theirs);
  EXPECT_EQ(theirs->targetFolder(), "/other/");
}

// Reads of one volume take turns; a preview of one volume never waits for a
// read of another. A reader that stops waiting gets nothing.
TEST_F(EngineTable, APreviewWaitsOnlyForAReadOfItsOwnVolume)
{
  ImageVolume x("x.dqd", "/tmp/x.dqd", 1 << 20, 0, 512, FsCodeNone, 1);
  ImageVolume y("y.dqd", "/tmp/y.dqd", 1 << 20, 0, 512, FsCodeNone, 1);
  engines.create(RecoveryEngineKindCarving, &x, 0);
  RecoveryEngine *scanning = engines.create(RecoveryEngineKindCarving, &y, 1).engine;
  VFSFileNode onX("a", nullptr, 100, QDateTime(), 64, 0, 0, 0, nullptr, 0);
  VFSFileNode onY("b", nullptr, 100, QDateTime(), 64, 0, 1, 0, nullptr, 0);
  int waits = 0;
  // Called when a preview would have to wait. Returning false gives up at once, and the count
  // tells whether there was any wait.
  const auto stopWaiting = [&waits] {
    ++waits;
    return false;
  };
  // Uses a second thread because the calling one stands in for the scan that holds the gate. The
  // join comes before the result is returned, so `waits` needs no lock.
  const auto previewOnAnotherThread = [&](VFSFileNode *file) {
    QByteArray head;
    bool read = false;
    std::thread preview([&] { read = engines.readFileHead(file, &head, 10, stopWaiting); });
    preview.join();
    return read;
  };

  read_gate_enter(scanning->readGate());  // the scan of y is inside a read
  EXPECT_TRUE(previewOnAnotherThread(&onX));
  EXPECT_EQ(waits, 0);
  // The gate of y is taken: the preview asks once whether to go on waiting, hears no, and fails.
  EXPECT_FALSE(previewOnAnotherThread(&onY));
  EXPECT_EQ(waits, 1);
  read_gate_leave(scanning->readGate());
  EXPECT_TRUE(previewOnAnotherThread(&onY));
  EXPECT_EQ(waits, 1);
}

// A paused job waits at its pause gate before it takes its volume: a preview
// of that volume goes on, and the job reads once it is resumed.
TEST_F(EngineTable, APausedJobHoldsNoVolume)
{
  ImageVolume y("y.dqd", "/tmp/y.dqd", 1 << 20, 0, 512, FsCodeNone, 1);
  RecoveryEngine *scanning = engines.create(RecoveryEngineKindCarving, &y, 1).engine;
  RecoveryJobContext job;
  scanning->setPauseGate(&job.pause);
  // Closed before the worker starts, or the worker could slip through and read.
  job.pause.setClosed(true);
  std::atomic<bool> read{false};
  std::thread worker([&] {
    read_gate_section inside(scanning->readGate());
    read = true;
  });

  VFSFileNode onY("b", nullptr, 100, QDateTime(), 64, 0, 1, 0, nullptr, 0);
  QByteArray head;
  // The callback refuses to wait, so this succeeds only if the paused worker has not taken the
  // volume.
  EXPECT_TRUE(engines.readFileHead(&onY, &head, 10, [] { return false; }));
  EXPECT_FALSE(read);
  // Must come before the join, which would otherwise wait for a worker held at the gate.
  job.pause.setClosed(false);
  worker.join();
  EXPECT_TRUE(read);
}
