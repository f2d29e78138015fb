// Image Creation as a user runs it: a partition of a real (loop) disk copied
// through the volume page, the worker and the carving engine.
#include <QFile>

#include "engine/recovery_thread.h"
#include "engine/volume.h"
#include "gui/recovery_wizard.h"
#include "gui/select_disk_page.h"
#include "gui/task_pages.h"
#include "tests/gui_kit/gui_fixture.h"
#include "tests/support/queued_spy.h"

namespace {

using ImageCreation = GuiTest;

// The test builds a FAT16 partition inside a 16 MiB image file, attaches that file as a loop
// device, drives the page through its own slot and button, and compares the written copy with the
// same byte range of the image. Where the loop device is refused, the test is skipped rather than
// failed.
TEST_F(ImageCreation, ACopyOfALoopPartitionEqualsThePartition)
{
  REQUIRE_TOOL("/usr/sbin/losetup");
  REQUIRE_TOOL("/usr/bin/partx");
  REQUIRE_TOOL("/usr/sbin/sfdisk");
  REQUIRE_TOOL("/usr/sbin/mkfs.fat");
  REQUIRE_TOOL("/usr/bin/mcopy");
  const std::string disk = scratch.file("disk.img");
  // 2048 sectors of 512 bytes are 1048576 bytes, the same 1 MiB that mcopy gets below as @@1M;
  // 16384 sectors are 8 MiB. Both must agree with the start and size given to sfdisk and with the
  // offset and the 8192 blocks of 1 KiB given to mkfs.fat.
  const quint64 start = 2048 * 512;
  const quint64 length = 16384 * 512;
  ASSERT_EQ(testsupport::run("/usr/bin/truncate -s 16M " + disk), 0);
  ASSERT_EQ(testsupport::run("echo 'start=2048, size=16384, type=e' | /usr/sbin/sfdisk -q " + disk), 0);
  ASSERT_EQ(testsupport::run("/usr/sbin/mkfs.fat -F 16 -s 1 --offset 2048 " + disk + " 8192 >/dev/null"), 0);
  testsupport::write_file(scratch.file("photo.bin"), testsupport::random_bytes(300000, 7));
  ASSERT_EQ(testsupport::run("/usr/bin/mcopy -i " + disk + "@@1M " + scratch.file("photo.bin") + " ::PHOTO.BIN"), 0);

  testsupport::LoopDevice loop(disk, 1);
  if (!loop.refused().empty())
    GTEST_SKIP() << loop.refused();

  hooks.volumeManagers = [] { return new VolumeManagerWin32(true, 1); };
  std::unique_ptr<RdkDataRecoveryWizard> wizard(new RdkDataRecoveryWizard(":/Resources/BtnImgCreate.png", "Image Creation"));
  wizard->setMode(WizardModeImage);
  addTaskPages(wizard.get(), nullptr);
  wizard->restart();
  auto *page = static_cast<RdkPageSelectDiskAndPart *>(wizard->page(0));
  RdkDRVolumeTableWidget *table = page->ui.m_volumesTable;
  int partitionRow = -1;
  // Other disks of the machine may be listed as well, so the row is found by the loop device's
  // path and not by its position.
  for (int row = 0; row < table->rowCount(); row++) {
    const Volume *volume = table->volumeAt(row);
    if (volume != nullptr && volume->kind() == VolumePartition && volume->parentDisk() != nullptr &&
        volume->parentDisk()->devicePath() == QString::fromStdString(loop.device()))
      partitionRow = row;
  }
  ASSERT_GE(partitionRow, 0) << "the loop disk's partition is not listed";
  table->selectRow(partitionRow);
  ASSERT_EQ(wizard->selectedVolume()->size(), length);

  const QString target = appFile("partition.dqd");
  hooks.paths = QStringList(target);
  page->OnBrowseBtn();
  ASSERT_TRUE(page->ui.CreateAndStopButton->isEnabled());
  RdkRecoveryThread *worker = wizard->recoveryThread();
  // The spy is connected before the click, so that even a quick copy cannot finish unseen.
  QueuedSpy finished(worker, &RdkRecoveryThread::FinishImageCreationInThread);
  page->ui.CreateAndStopButton->click();
  ASSERT_TRUE(finished.arrived(120000));
  ASSERT_TRUE(worker->wait(10000));
  // The thread has ended, but events it queued for this thread are delivered here, before the box,
  // the progress and the button text are checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(hooks.boxTexts(), QStringList("Image created successfully."));
  EXPECT_EQ(page->ui.progressBar->value(), 100);
  EXPECT_EQ(page->ui.CreateAndStopButton->text(), "Create");

  const std::vector<uint8_t> whole = testsupport::read_file(disk);
  // Bytes 1048576 up to 9437184 of the 16777216 in the image.
  const std::vector<uint8_t> partition(whole.begin() + start, whole.begin() + start + length);
  EXPECT_TRUE(testsupport::read_file(target.toStdString()) == partition);
}

}  // namespace
