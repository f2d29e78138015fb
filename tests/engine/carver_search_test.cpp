// The carving engine's lost-partition search and image creation, driven by
// the worker as Partition Recovery and Image Creation drive them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QObject>
#include <QStringList>

#include "disk/io/lists.h"
#include "disk/tables/part_desc.h"
#include "engine/app_folder.h"
#include "engine/found_file_registry.h"
#include "engine/recovery_engine_table.h"
#include "engine/recovery_job_context.h"
#include "engine/recovery_thread.h"
#include "engine/volume.h"
#include "tests/engine/recovery_thread_fixture.h"
#include "tests/engine/tsk_fixtures.h"
#include "tests/support/test_support.h"

namespace {

// Messages the worker passes on, as "text|kind".
QStringList runAndCollect(RdkRecoveryThread &thread)
{
  QStringList messages;
  // The receiver belongs to this thread, so a signal sent from the worker's thread is queued and
  // the lambda runs here, which lets it fill `messages` without a lock. Declared after `messages`,
  // it is destroyed first, and the connection ends with it.
  QObject receiver;
  QObject::connect(&thread, &RdkRecoveryThread::displayEngineMessageDlgInThread, &receiver,
                   [&messages](QStringList texts, quint8 kind, bool) {
                     messages << texts.join(" ") + "|" + QString::number(kind);
                   });
  thread.start();
  EXPECT_TRUE(finishJob(thread, 120000));
  // Messages sent shortly before the worker ended may still be queued; they have to be delivered
  // before the list is returned.
  QCoreApplication::processEvents();
  return messages;
}

}  // namespace

TEST(CarverSearch, PartitionRecoveryFindsTheNtfsPartitionOfADiskWithoutTable)
{
  const std::string sample = testsupport::forensics_sample("ntfs");
  if (sample.empty())
    GTEST_SKIP() << "forensics-samples-ntfs is not installed";
  ensureApplication();
  testsupport::TempDir dir;
  const std::string disk = dir.file("disk.img");
  // The test works on a copy, because the next step changes the disk and the installed sample must
  // stay as it is.
  tskfixture::must_run("/bin/cp " + sample + " " + disk);
  // The first sector holds the partition table. With its 512 bytes zeroed, the search has to find
  // the partition by its own contents.
  tskfixture::patch(disk, 0, std::vector<uint8_t>(512, 0));
  setApplicationFolder(QString::fromStdString(dir.file("app")));

  const QString path = QString::fromStdString(disk);
  ImageVolume volume("disk.img", path, QFileInfo(path).size(), 0, 512, FsCodeNone, 1);
  RecoveryJobContext job;
  job.selectedVolume = &volume;
  job.wizardMode = WizardModePartition;
  {
    // The inner block ends the worker before its results are read from `job`, which outlives it.
    RdkRecoveryThread thread(&job);
    thread.setMode(RecoveryThreadPartitionRecovery);
    const QStringList messages = runAndCollect(thread);
    EXPECT_FALSE(messages.join("\n").contains("Could not find any lost partitions"));
  }
  ASSERT_NE(job.foundPartitions, nullptr);
  const part_desc *found = job.foundPartitions->part;
  // The partition starts at sector 2048, byte 1048576, and is 100352 sectors or 51380224 bytes
  // long.
  EXPECT_EQ(found->part_offset, 2048u * 512);
  EXPECT_EQ(found->part_size, 100352u * 512);
  EXPECT_EQ(found->upart_type, UP_NTFS);
  EXPECT_EQ(job.foundPartitions->next, nullptr);
  ASSERT_TRUE(job.rootFolder);
  EXPECT_EQ(job.rootFolder->folderCount(), 1);
  EXPECT_TRUE(QFileInfo(QString::fromStdString(dir.file("app/dqdr_partslist.pro"))).size() > 0);
  job.engines.closeAll();
  // What the wizard owns.
  part_list_free(job.foundPartitions);
  delete job.foundPartitionsDisk;
  setApplicationFolder(QString());
}

TEST(CarverSearch, ImageCreationCopiesThePartitionExactlyOrSaysWhyNot)
{
  tskfixture::require_fixture_tools();
  ensureApplication();
  testsupport::TempDir dir;
  const std::string image = tskfixture::make_fat(dir);
  setApplicationFolder(QString::fromStdString(dir.file("app")));
  const QString path = QString::fromStdString(image);
  ImageVolume volume("fat.img", path, QFileInfo(path).size(), 0, 512, FsCodeFat16, 1);

  struct Case {
    std::string target;
    QString message;
    bool written;
    uint64_t room;  // the most a file may grow to while the copy runs; 0 for no limit
  };
  // A message is written as `runAndCollect` returns it, the text followed by its kind: 1 for the
  // success here, 2 for the warning and 3 for the error.
  const Case cases[] = {
      {dir.file("copy.dqd"), "Image created successfully.|1", true, 0},
      {dir.file("missing/copy.dqd"), "Can't create file!|3", false, 0},
      // A target that fills up part way: a warning, and no cut image left to be opened later as the whole.
      {dir.file("full.dqd"), "No space left for the file image.\nThe incomplete image was removed.|2", false, 256 * 1024},
  };
  // The image has to be well above the 256 KiB of the last case, or the copy would fit and the
  // limit would not be reached.
  ASSERT_GT(QFileInfo(path).size(), 512 * 1024);
  for (const Case &c : cases) {
    RecoveryJobContext job;
    job.selectedVolume = &volume;
    job.wizardMode = WizardModeImage;
    job.imagePath = QString::fromStdString(c.target);
    RdkRecoveryThread thread(&job);
    thread.setMode(RecoveryThreadImageCreation);
    {
      // The limit is confined to this block, so it is gone before the checks below. Comparing with
      // a list of one also fails if the worker sends a second message.
      const testsupport::FileSizeLimit limit(c.room);
      EXPECT_EQ(runAndCollect(thread), QStringList(c.message));
    }
    EXPECT_EQ(job.imageCreated, c.written) << c.target;
    if (c.written) {
      EXPECT_EQ(testsupport::read_file(c.target), testsupport::read_file(image));
    } else {
      EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(c.target))) << c.target;
    }
    job.engines.closeAll();
  }
  // Only the copy that was written is recorded for later scans.
  EXPECT_EQ(QFileInfo(QString::fromStdString(dir.file("app/dqdr_imagelist.pro"))).size(), 290);
  // The application folder was set inside the temporary directory, which goes away with this test,
  // so the setting is not left pointing there.
  setApplicationFolder(QString());
}
