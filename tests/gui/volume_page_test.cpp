/*
 * Drives the wizard page where a volume is chosen for scanning or copying, with a fake machine in
 * place of real disks. Tests queue the user's answers and file choices in `hooks`, open a wizard
 * through open(), select a row or call a page slot, and then compare the table, the recorded boxes
 * and the wizard's selected volume. Session files and the starting machine have to be in place
 * before open(). Copying runs on a fake engine, while the tests that open images use real FAT
 * files made with mkfs.fat.
 */
#include <QAbstractButton>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>

#include "engine/recovery_thread.h"
#include "engine/session_file.h"
#include "engine/volume.h"
#include "gui/recovery_wizard.h"
#include "gui/select_disk_page.h"
#include "gui/task_pages.h"
#include "gui/volume_table_widget.h"
#include "tests/gui_kit/gui_fixture.h"
#include "tests/support/queued_spy.h"

namespace {

class VolumePageTest : public GuiTest {
protected:
  ~VolumePageTest() override { delete wizard; }

  // A wizard of the mode with its pages, on its first page.
  RdkPageSelectDiskAndPart *open(int mode)
  {
    // Also ends the wizard of an earlier open(), so page and volume pointers taken from it must be
    // fetched again. On the first call the pointer is null and delete does nothing.
    delete wizard;
    wizard = new RdkDataRecoveryWizard(":/Resources/BtnFilesRec.png", "Files Recovery");
    wizard->setMode(mode);
    addTaskPages(wizard, nullptr);
    wizard->restart();
    return static_cast<RdkPageSelectDiskAndPart *>(wizard->page(0));
  }
  RdkDRVolumeTableWidget *table(RdkPageSelectDiskAndPart *page) { return page->ui.m_volumesTable; }
  QStringList rows(RdkPageSelectDiskAndPart *page)
  {
    QStringList texts;
    for (int row = 0; row < table(page)->rowCount(); row++)
      texts << table(page)->item(row, 0)->text();
    return texts;
  }
  bool nextEnabled() { return wizard->button(QWizard::NextButton)->isEnabled(); }
  PartitionVolume *data() { return wizard->volumes()->diskAt(0)->partitionAt(0); }
  int rowOf(RdkPageSelectDiskAndPart *page, const Volume *volume)
  {
    for (int row = 0; row < table(page)->rowCount(); row++)
      if (table(page)->volumeAt(row) == volume)
        return row;
    return -1;
  }
  // The next wizards' machine: the standard one and a third partition "STICK" (sdz3:/) of `size` bytes.
  void addStick(quint64 size)
  {
    // The hook is called after this function has returned, so `size` is captured by value, and it
    // must be set before open(). The standard disk has two partitions, which gives this one index
    // 2, the index stick() relies on.
    hooks.volumeManagers = [size] {
      FakeVolumeManager *machine = FakeVolumeManager::standard();
      machine->addPartition(static_cast<DiskVolume *>(machine->diskAt(0)), "STICK", "sdz3", size, true);
      return machine;
    };
  }
  PartitionVolume *stick() { return wizard->volumes()->diskAt(0)->partitionAt(2); }

  // A session file as a scan of `volume` leaves it.
  void saveResult(int mode, const Volume *volume, quint8 deep, const ScanSummary &totals)
  {
    // WriteOnly truncates, so a second save for the same mode replaces the first. The file is
    // closed when `file` goes out of scope. A failed ASSERT leaves only this helper; the calling
    // test runs on.
    QFile file(appFile(RdkPageSelectDiskAndPart::sessionFileName(mode)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(writeVolumeDescriptor(volume, &file, totals, mode, deep, false));
  }
  QString fatImage(const QString &name)
  {
    // mkfs.fat counts in 1024-byte blocks, so 8192 of them make 8 MiB. With 512-byte sectors and
    // one sector per cluster that is a little under 16,384 clusters, inside the FAT16 range, which
    // starts at about 4,085.
    const QString path = appFile(name);
    testsupport::run("/usr/sbin/mkfs.fat -F 16 -s 1 -C " + path.toStdString() + " 8192 >/dev/null");
    return path;
  }

  RdkDataRecoveryWizard *wizard = nullptr;
};

TEST_F(VolumePageTest, RowsAndNextFollowTheMode)
{
  const QStringList machine = {"Disk Fake Disk", "        (sdz1:/) [DATA]", "        (No Letter) [no label]"};
  for (int mode : {0, 2, 4}) {
    RdkPageSelectDiskAndPart *page = open(mode);
    EXPECT_EQ(rows(page), machine) << mode;
    EXPECT_EQ(page->ui.LoadImageButton->isHidden(), mode == 4);
    EXPECT_EQ(page->ui.CreateAndStopButton->isHidden(), mode != 4);
    EXPECT_EQ(page->ui.lineEdit->isHidden(), mode != 4);

    // A disk row is no valid choice in these three modes, which need a partition. Next is left
    // unchecked in mode 4, where the page works through its own Create button.
    table(page)->selectRow(0);  // a disk
    EXPECT_FALSE(page->isComplete());
    if (mode != 4) {
      EXPECT_FALSE(nextEnabled());
    }
    EXPECT_FALSE(page->ui.BrowseButton->isEnabled());
    table(page)->selectRow(1);  // a partition
    EXPECT_TRUE(page->isComplete());
    EXPECT_EQ(wizard->selectedVolume(), data());
    if (mode != 4) {
      EXPECT_TRUE(nextEnabled());
    }
    EXPECT_TRUE(page->ui.BrowseButton->isEnabled());
    if (mode == 4) {
      EXPECT_FALSE(page->ui.CreateAndStopButton->isEnabled());  // no target yet
    }
  }
  // Partition Recovery lists disks only, and any of them will do.
  RdkPageSelectDiskAndPart *page = open(3);
  EXPECT_EQ(rows(page), QStringList(machine[0]));
  EXPECT_TRUE(page->ui.LoadImageButton->isHidden());
  table(page)->selectRow(0);
  EXPECT_TRUE(nextEnabled());
  // Next is enabled while isComplete() is false, so in this mode the button does not mirror
  // isComplete(), and neither check can stand in for the other.
  EXPECT_FALSE(page->isComplete());
}

TEST_F(VolumePageTest, ASavedResultIsOfferedFirstAndLoadedInPlaceOfAScan)
{
  // This machine only supplies a volume to describe and is gone before the wizard opens. What
  // validatePage() selects must therefore be data(), the partition of the wizard's own machine.
  FakeVolumeManager *machine = FakeVolumeManager::standard();
  saveResult(0, machine->diskAt(0)->partitionAt(0), 1, ScanSummary{7, 2, 1000});
  delete machine;
  RdkPageSelectDiskAndPart *page = open(0);
  ASSERT_EQ(wizard->pageIds().size(), 3);
  EXPECT_EQ(rows(page).first(), "(Scanned Result) (sdz1:/) [DATA]");
  EXPECT_EQ(table(page)->savedResultRow(), 0);
  table(page)->selectRow(0);
  EXPECT_TRUE(nextEnabled());
  ASSERT_TRUE(page->validatePage());
  EXPECT_EQ(wizard->selectedVolume(), data());
  EXPECT_EQ(wizard->loadSavedResult(), 1);
  EXPECT_EQ(wizard->deepScan(), 1);
  EXPECT_EQ(wizard->scanTotals().filesFound, 7u);
  EXPECT_EQ(wizard->scanTotals().totalBytes, 1000u);
  // The scan-mode page is skipped.
  EXPECT_EQ(wizard->pageIds(), QList<int>({0, 2}));
  EXPECT_TRUE(hooks.boxTexts().isEmpty());

  // Another row starts a new scan: the finished result it would replace is
  // not given up without a question; a stopped one is.
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped);
    ScanSummary totals{7, 2, 1000};
    totals.stopped = stopped;
    // data() belongs to the wizard still open, so the result has to be written before open(0)
    // deletes that wizard. The new page lists the saved result at row 0, the disk at 1 and DATA at
    // 2, the row selected below.
    saveResult(0, data(), 0, totals);
    page = open(0);
    table(page)->selectRow(2);
    hooks.calls.clear();
    hooks.answers = {QMessageBox::Cancel};
    EXPECT_EQ(page->validatePage(), stopped);
    EXPECT_EQ(hooks.callsOf(UiCallKind::Question).size(), stopped ? 0 : 1);
    hooks.answers = {QMessageBox::Ok};
    EXPECT_TRUE(page->validatePage());
  }
}

TEST_F(VolumePageTest, ASavedResultWhoseVolumeIsGoneIsRefused)
{
  // The literal %1 in the name shows up a message built with chained arg() calls, where a later
  // argument would land inside the name. No disk of the standard machine is /dev/sdy, so the saved
  // partition has no live counterpart.
  DiskVolume gone("Gone %1 Disk", "/dev/sdy", 1 << 30, 512, 0, 1, 1, false);
  PartitionVolume *part = gone.addPartition("P", "/dev/sdy1", "sdy1:/", 1 << 20, 0, 0, 3, 0);
  saveResult(2, part, 0, {});
  RdkPageSelectDiskAndPart *page = open(2);
  table(page)->selectRow(0);
  EXPECT_FALSE(page->validatePage());
  EXPECT_EQ(hooks.boxTexts(), QStringList("Can not find the \"Gone %1 Disk\" !\nPlease confirm the device is connected."));
  EXPECT_EQ(hooks.callsOf(UiCallKind::Warning).size(), 1);
  EXPECT_EQ(wizard->loadSavedResult(), 0);

  hooks.calls.clear();
  ImageVolume image("lost.dqd", "/nonexistent/lost.dqd", 4096, 0, 512, 0, 1);
  saveResult(2, &image, 0, {});
  page = open(2);
  table(page)->selectRow(0);
  EXPECT_FALSE(page->validatePage());
  EXPECT_EQ(hooks.boxTexts(), QStringList("The image file\n\"/nonexistent/lost.dqd\"\ndoes not exist, please check it!"));
}

TEST_F(VolumePageTest, ASavedPartitionWithoutAMountStaysWithoutOne)
{
  FakeVolumeManager *machine = FakeVolumeManager::standard();
  saveResult(0, machine->diskAt(0)->partitionAt(1), 0, {});
  delete machine;
  RdkPageSelectDiskAndPart *page = open(0);
  // Row 0 holds the volume described by the session file. It must keep "No Letter" as its path and
  // still lead validatePage() to the live machine's partitionAt(1).
  Volume *saved = table(page)->volumeAt(0);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->devicePath(), "No Letter");
  table(page)->selectRow(0);
  ASSERT_TRUE(page->validatePage());
  EXPECT_EQ(wizard->selectedVolume(), wizard->volumes()->diskAt(0)->partitionAt(1));
}

TEST_F(VolumePageTest, ASecondImageReplacesTheRowOfTheFirst)
{
  REQUIRE_TOOL("/usr/sbin/mkfs.fat");
  const QString first = fatImage("first.dqd");
  const QString second = fatImage("second.dqd");
  ImageVolume savedImage("first.dqd", first, QFileInfo(first).size(), 0, 512, 2, 1);
  saveResult(0, &savedImage, 0, {});
  RdkPageSelectDiskAndPart *page = open(0);
  // One saved result, one disk and two partitions make four rows, so the loaded image lands at
  // index 4 and the count becomes 5. The second image takes over that row, and the count stays at
  // 5.
  ASSERT_EQ(table(page)->rowCount(), 4);

  hooks.paths = QStringList({first});
  page->OnLoadImageBtn();
  const QList<UiCall> choosers = hooks.callsOf(UiCallKind::OpenFile);
  ASSERT_EQ(choosers.size(), 1);
  EXPECT_EQ(choosers[0].text, "Select An Image File");
  // Every file is offered, the program's own images first.
  EXPECT_EQ(choosers[0].detail, "Image(*.dqd);;All Files(*)");
  ASSERT_EQ(table(page)->rowCount(), 5);
  EXPECT_EQ(page->imageRow(), 4);
  EXPECT_EQ(table(page)->item(4, 0)->text(), "(first.dqd)");
  EXPECT_EQ(table(page)->currentRow(), 4);
  EXPECT_EQ(wizard->selectedVolume()->imagePath(), first);
  EXPECT_TRUE(nextEnabled());

  hooks.paths = QStringList({second});
  page->OnLoadImageBtn();
  ASSERT_EQ(table(page)->rowCount(), 5);
  EXPECT_EQ(table(page)->item(4, 0)->text(), "(second.dqd)");
  EXPECT_EQ(table(page)->volumeAt(4), wizard->volumes()->imageAt(0));
  EXPECT_EQ(wizard->volumes()->imageAt(0)->imagePath(), second);
  // The saved result of the first image is still whole and still loads.
  EXPECT_EQ(table(page)->item(0, 0)->text(), "(Scanned Result) (first.dqd)");
  // The page now holds the second image as its loaded one, yet this row must still select the
  // first file's path: replacing the loaded image may not disturb the volume behind the saved row.
  table(page)->selectRow(0);
  ASSERT_TRUE(page->validatePage());
  EXPECT_EQ(wizard->selectedVolume()->imagePath(), first);

  // A file that is no image adds nothing.
  hooks.paths = QStringList({appFile("missing.dqd")});
  page->OnLoadImageBtn();
  EXPECT_EQ(table(page)->rowCount(), 5);
}

// What cannot be a disk image is refused with its reason, and the image
// loaded before stays chosen; the chooser opens on the file type left last.
TEST_F(VolumePageTest, WhatCannotBeADiskImageIsRefusedWithItsReason)
{
  REQUIRE_TOOL("/usr/sbin/mkfs.fat");
  const QString image = fatImage("card.dqd");
  const QString shortFile = appFile("notes.txt");
  testsupport::write_file(shortFile.toStdString(), std::string("ten bytes\n"));
  const QString evidence = appFile("case.E01");
  // The explicit length 8 keeps the trailing zero byte, at which a plain C-string constructor
  // would stop. Padding to 4096 bytes makes the file eight sectors long, so it cannot be refused
  // for being short, as the ten bytes of notes.txt are.
  std::string ewf("EVF\x09\x0d\x0a\xff\x00", 8);
  ewf.resize(4096, '\0');
  testsupport::write_file(evidence.toStdString(), ewf);
  RdkPageSelectDiskAndPart *page = open(0);
  hooks.paths = QStringList({image});
  hooks.fileTypes = QStringList({"All Files(*)"});
  page->OnLoadImageBtn();
  Volume *loaded = wizard->selectedVolume();
  ASSERT_NE(loaded, nullptr);
  const int rowsBefore = table(page)->rowCount();

  const struct {
    QString path;
    const char *reason;
  } cases[] = {
      {appFolder(), "is a folder"},
      {"/dev/null", "is a device"},
      {shortFile, "shorter than one sector"},
      {evidence, "ewfexport"},
      {appFile("missing.dqd"), "does not exist"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    // Calls pile up over the cases, so without this the count of one warning would hold for the
    // first case only. Further down, value(0) gives an empty entry when nothing was recorded, so
    // the expectation fails instead of reading past the list.
    hooks.calls.clear();
    hooks.paths = QStringList({c.path});
    page->OnLoadImageBtn();
    EXPECT_EQ(hooks.callsOf(UiCallKind::OpenFile).value(0).selectedFilter, "All Files(*)");
    ASSERT_EQ(hooks.callsOf(UiCallKind::Warning).size(), 1);
    EXPECT_TRUE(hooks.boxTexts().value(0).contains(c.reason)) << hooks.boxTexts().value(0).toStdString();
    EXPECT_EQ(table(page)->rowCount(), rowsBefore);
    EXPECT_EQ(wizard->selectedVolume(), loaded);
  }
  // A chooser closed without a file says nothing.
  hooks.calls.clear();
  page->OnLoadImageBtn();
  EXPECT_TRUE(hooks.boxTexts().isEmpty());
}

TEST_F(VolumePageTest, RefreshForgetsTheChoice)
{
  RdkPageSelectDiskAndPart *page = open(0);
  table(page)->selectRow(1);
  ASSERT_TRUE(nextEnabled());
  // The machine as it is now: another disk was plugged in meanwhile.
  hooks.volumeManagers = [] {
    FakeVolumeManager *machine = FakeVolumeManager::standard();
    DiskVolume *stick = machine->addDisk("New Stick", "/dev/sdy", 1ull << 30, true);
    machine->addPartition(stick, "STICK", "sdy1", 1ull << 30, true);
    return machine;
  };
  // The refresh takes its list from the hook's new machine. DATA is listed again, but as a new
  // object, so the old selection has to be dropped rather than carried over, and Next goes off
  // with it.
  page->ClickRefreshBtn();
  EXPECT_EQ(wizard->selectedVolume(), nullptr);
  EXPECT_FALSE(nextEnabled());
  EXPECT_EQ(rows(page), QStringList({"Disk Fake Disk", "        (sdz1:/) [DATA]", "        (No Letter) [no label]",
                                     "Disk New Stick", "        (sdy1:/) [STICK]"}));
  EXPECT_EQ(table(page)->currentVolume(), nullptr);
}

TEST_F(VolumePageTest, ImageTargetsAreCheckedAndCreateTurnsIntoStop)
{
  // workUntilCancelled keeps the fake copy running even after its progress reaches 100, so the
  // checks below cannot lose a race against a copy that ends by itself. A step of 5 reports 5, 10
  // and so on, reaching 100 in 20 passes.
  FakeEngineFactory engines([](FakeRecoveryEngine *engine) {
    engine->workUntilCancelled = true;
    engine->imageStep = 5;
  });
  // Small, so the copy fits wherever the test's folder lies.
  addStick(1 << 20);
  RdkPageSelectDiskAndPart *page = open(4);
  auto *machine = static_cast<FakeVolumeManager *>(wizard->volumes());
  const QString source = appFile("on-source");
  QDir().mkpath(source);
  machine->setOwner(source, machine->diskAt(0), stick());
  table(page)->selectRow(rowOf(page, stick()));

  // A target on the partition being copied is refused, then another is taken.
  hooks.paths = QStringList({source + "/copy.dqd", appFile("copy")});
  // One call uses both queued paths: the first brings up the box, the second is accepted.
  page->OnBrowseBtn();
  EXPECT_EQ(hooks.boxTexts(), QStringList("You can not write recovered files to source partition."));
  // A name typed without a suffix gets the image suffix.
  EXPECT_EQ(page->ui.lineEdit->text(), appFile("copy.dqd"));
  ASSERT_TRUE(page->ui.CreateAndStopButton->isEnabled());

  RdkRecoveryThread *worker = wizard->recoveryThread();
  page->ui.CreateAndStopButton->click();
  EXPECT_EQ(worker->mode(), int(RecoveryThreadImageCreation));
  EXPECT_EQ(page->ui.CreateAndStopButton->text(), "Stop");
  EXPECT_FALSE(page->ui.RefreshButton->isEnabled());
  EXPECT_FALSE(page->ui.m_volumesTable->isEnabled());
  EXPECT_FALSE(page->ui.BrowseButton->isEnabled());
  EXPECT_TRUE(worker->isRunning());
  EXPECT_EQ(wizard->job().imagePath, appFile("copy.dqd"));
  // Progress is emitted on the worker thread and reaches the page through the event loop, which
  // QTRY_VERIFY keeps turning while it waits. A plain check could run before the first update was
  // delivered.
  QTRY_VERIFY(page->ui.progressBar->value() > 0);

  // Answering Cancel lets the copy go on.
  hooks.answers = QList<int>({QMessageBox::Cancel});
  page->ui.CreateAndStopButton->click();
  EXPECT_EQ(hooks.boxTexts().last(), "\nIt's creating image file.\nAre you sure to stop?");
  EXPECT_TRUE(worker->isRunning());
  EXPECT_FALSE(worker->isPaused());
  EXPECT_EQ(page->ui.CreateAndStopButton->text(), "Stop");

  // Connected before the click that stops the worker, so the signal cannot slip by. Posted events
  // are then delivered so that the page has reacted before the Cancel button is read, and wait()
  // sees the thread end before the local factory goes away.
  QueuedSpy finished(worker, &RdkRecoveryThread::FinishImageCreationInThread);
  hooks.answers = QList<int>({QMessageBox::Ok});
  page->ui.CreateAndStopButton->click();
  EXPECT_EQ(page->ui.CreateAndStopButton->text(), "Create");
  EXPECT_TRUE(page->ui.RefreshButton->isEnabled());
  EXPECT_TRUE(page->ui.m_volumesTable->isEnabled());
  ASSERT_TRUE(finished.arrived(5000));
  ASSERT_TRUE(deliverPostedEvents());
  // A stopped copy is no finished image.
  EXPECT_EQ(wizard->buttonText(QWizard::CancelButton), "&Cancel");
  EXPECT_TRUE(worker->wait(5000));
}

// As a recovery does, the copy is refused before it starts when the target
// cannot hold the whole partition, instead of leaving a cut image behind.
TEST_F(VolumePageTest, AnImageThatCannotFitIsRefusedBeforeItStarts)
{
  FakeEngineFactory engines([](FakeRecoveryEngine *engine) { engine->imageStep = 50; });
  // 2^50 bytes divided by 2^40 gives the 1024.00 TB of the message. Browsing still accepts the
  // target and enables Create; the refusal comes only at the click.
  addStick(1ULL << 50);
  RdkPageSelectDiskAndPart *page = open(4);
  table(page)->selectRow(rowOf(page, stick()));
  hooks.paths = QStringList(appFile("big.dqd"));
  page->OnBrowseBtn();
  ASSERT_TRUE(page->ui.CreateAndStopButton->isEnabled());
  page->ui.CreateAndStopButton->click();
  const QList<UiCall> warnings = hooks.callsOf(UiCallKind::Warning);
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings[0].informative.startsWith(
      "There is not enough space for the image in the target folder: it needs 1024.00 TB, and "))
      << warnings[0].informative.toStdString();
  EXPECT_FALSE(wizard->recoveryThread()->isRunning());
  EXPECT_EQ(page->ui.CreateAndStopButton->text(), "Create");
  EXPECT_TRUE(page->ui.BrowseButton->isEnabled());
  EXPECT_FALSE(QFileInfo::exists(appFile("big.dqd")));
}

TEST_F(VolumePageTest, ANewUserOpensAFatImageAndMovesOn)
{
  REQUIRE_TOOL("/usr/sbin/mkfs.fat");
  REQUIRE_TOOL("/usr/bin/mcopy");
  const QString image = fatImage("card.dqd");
  const QString note = appFile("note.txt");
  testsupport::write_file(note.toStdString(), std::string("a file on the card\n"));
  ASSERT_EQ(testsupport::run("/usr/bin/mcopy -i " + image.toStdString() + " " + note.toStdString() + " ::NOTE.TXT"), 0);

  RdkPageSelectDiskAndPart *page = open(0);
  hooks.paths = QStringList({image});
  page->ui.LoadImageButton->click();
  ASSERT_NE(wizard->selectedVolume(), nullptr);
  EXPECT_EQ(wizard->selectedVolume()->kind(), VolumeImage);
  EXPECT_EQ(wizard->selectedVolume()->fsCode(), 2);  // FAT16 by The Sleuth Kit's reading
  ASSERT_TRUE(nextEnabled());
  wizard->next();
  EXPECT_EQ(wizard->currentId(), 1);
  EXPECT_TRUE(hooks.boxTexts().isEmpty());
}

}  // namespace

// A machine whose disks this user may not open says so and how to start,
// instead of an empty list with no reason; one that opened them, or opened
// some while one was kept from it, says nothing.
TEST_F(VolumePageTest, SaysWhyNoDiskCouldBeOpened)
{
  for (const bool someOpened : {false, true}) {
    for (const int refused : {0, 2}) {
      // Captured by value, since the hook is stored and called later. Of the four combinations,
      // only two refused disks with none opened may show the label.
      hooks.volumeManagers = [refused, someOpened] {
        auto *manager = someOpened ? FakeVolumeManager::standard() : new FakeVolumeManager();
        manager->setRefusedDiskCount(refused);
        return manager;
      };
      RdkPageSelectDiskAndPart *page = open(0);
      page->ClickRefreshBtn();
      EXPECT_EQ(table(page)->rowCount() > 0, someOpened);
      const bool said = refused > 0 && !someOpened;
      // isVisibleTo() tells whether the label would show if the page did, so the check needs no
      // window on screen; isVisible() would be false there whatever the label's own state.
      EXPECT_EQ(page->ui.rightsLabel->isVisibleTo(page), said) << refused << someOpened;
      if (said) {
        EXPECT_TRUE(page->ui.rightsLabel->text().contains("root")) << page->ui.rightsLabel->text().toStdString();
        EXPECT_TRUE(page->ui.rightsLabel->text().contains("\"disk\" group"));
      }
    }
  }
  hooks.volumeManagers = [] { return FakeVolumeManager::standard(); };
}
