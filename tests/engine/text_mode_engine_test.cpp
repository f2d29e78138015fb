// The text-mode search set beside Partition Recovery, and the engine
// helpers no window reaches: the session writer, a record's folder path, the
// volume manager's free-space and count slots, the listing engine's helpers.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <filesystem>
#include <set>
#include <tuple>

#include "disk/io/lists.h"
#include "disk/tables/partition.h"
#include "disk/text/text_io.h"
#include "disk/text/text_recovery.h"
#include "engine/app_folder.h"
#include "engine/found_file_registry.h"
#include "engine/recovery_engine_table.h"
#include "engine/recovery_engine_tsk3.h"
#include "engine/recovery_job_context.h"
#include "engine/recovery_thread.h"
#include "engine/session_file.h"
#include "engine/session_writer.h"
#include "engine/tsk_open.h"
#include "engine/volume.h"
#include "engine/volume_manager.h"
#include "tests/disk/wiped_disk.h"
#include "tests/engine/recovery_thread_fixture.h"
#include "tests/engine/tsk_fixtures.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::TempDir;
using Found = std::tuple<uint64_t, uint64_t, int>;  // offset, size, kind

// Copies plain numbers out of the list, so the result outlives the list and two searches can be
// compared whatever order they found things in. A null list gives an empty set, and equal entries
// collapse into one.
std::set<Found> foundOf(const part_list_node *list)
{
  std::set<Found> found;
  for (const part_list_node *node = list; node != nullptr; node = node->next)
    found.insert(Found{node->part->part_offset, node->part->part_size, node->part->upart_type});
  return found;
}

}  // namespace

TEST(TextModeSearch, FindsWhatPartitionRecoveryFinds)
{
  REQUIRE_WIPED_DISK_TOOLS();
  ensureApplication();
  TempDir dir;
  const std::string image = dir.file("disk.img");
  ASSERT_TRUE(wipeddisk::make(dir, image));
  // The application folder is process-wide state; it points into the temporary folder for the
  // search and is reset afterwards, so later tests do not inherit it.
  setApplicationFolder(QString::fromStdString(dir.file("app")));

  const QString path = QString::fromStdString(image);
  ImageVolume volume("disk.img", path, QFileInfo(path).size(), 0, 512, FsCodeNone, 1);
  RecoveryJobContext job;
  job.selectedVolume = &volume;
  job.wizardMode = WizardModePartition;
  {
    RdkRecoveryThread thread(&job);
    thread.setMode(RecoveryThreadPartitionRecovery);
    thread.start();
    ASSERT_TRUE(thread.wait(120000));
    // The worker has ended, but calls it queued for this thread are delivered only when events are
    // processed. This has to come before the results are read.
    QCoreApplication::processEvents();
  }
  // Taken before the list is freed below; the set holds copies and stays valid for the comparison
  // with the text search.
  const std::set<Found> window = foundOf(job.foundPartitions);
  job.engines.closeAll();
  part_list_free(job.foundPartitions);
  delete job.foundPartitionsDisk;
  setApplicationFolder(QString());
  ASSERT_EQ(window.size(), 2u);
  // Only the FAT32 partition is pinned to exact values, with sectors turned into bytes by the
  // factor 512. The second one is checked by comparing the two searches.
  EXPECT_EQ(window.count(Found{wipeddisk::kFatStart * 512, wipeddisk::kFatSectors * 512, UP_FAT32}), 1u);

  disk_desc *disk = file_test_availability(image.c_str(), get_arch_i386(), 0);
  ASSERT_NE(disk, nullptr);
  char *shown = nullptr;
  size_t length = 0;
  // The stream sets shown and length when it is flushed or closed, so the text is read after
  // fclose. The buffer then belongs to the caller and is released with free.
  FILE *out = open_memstream(&shown, &length);
  text_io io = text_io_make("write,Y", out, nullptr);
  // The flow's own search, then the same through the driver's script.
  part_list_node *text = search_part_text(disk, nullptr, 1);
  EXPECT_EQ(foundOf(text), window);
  EXPECT_EQ(text_partition_recovery(&io, disk), TEXT_RECOVERY_DONE);
  fclose(out);
  const std::string screen(shown, length);
  free(shown);
  EXPECT_NE(screen.find("simulate write!\n"), std::string::npos);
  part_list_free(text);
  disk_desc_release(disk);
}

TEST(SessionWriter, WritesTheHeaderAtOnceAndCountsFilesWithItsStep)
{
  // Each pair of totals straddles a limit: 10000 still gives a step of 10 and 10001 gives 100;
  // 1000000 gives 100 and 1000001 gives 1000.
  const struct {
    quint64 total;
    quint32 step;
  } steps[] = {{0, 10}, {10000, 10}, {10001, 100}, {1000000, 100}, {1000001, 1000}};
  for (const auto &s : steps) {
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    ScanSummary totals;
    totals.filesFound = s.total;
    SessionWriter writer(&buffer, nullptr, totals, 0, 0);
    EXPECT_EQ(writer.progressStep(), s.step) << s.total;
    EXPECT_EQ(writer.total(), s.total);
    EXPECT_EQ(writer.filesWritten(), 0u);
  }

  ensureApplication();
  TempDir dir;
  const QString session = QString::fromStdString(dir.file("dqdr_fdr.pro"));
  ImageVolume volume("x.img", QString::fromStdString(dir.file("x.img")), 4096, 0, 512, FsCodeFat32, 1);
  VFSDirNode root("x.img", nullptr);
  VFSDirNode *docs = root.appendFolder("File System")->appendFolder("docs");
  {
    QFile file(session);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ScanSummary totals;
    totals.filesFound = 12;
    // The total is set before the writer is made, because the constructor already writes the
    // header. The writer is declared after the file and so is destroyed first, and both are gone
    // before the session is read back.
    SessionWriter writer(&file, &volume, totals, 0, 1);
    ASSERT_TRUE(writer.headerWritten());
    int due = 0;
    for (int i = 0; i < 12; i++) {
      // Inside the loop the name file means the tree node and hides the QFile outside. Size is 10
      // + i, so that the order of the loaded files can be checked by size.
      VFSFileNode *file = docs->appendFile(VFSFileNode(QStringLiteral("f%1.bin").arg(i), docs, 100,
                                                       QDateTime::fromSecsSinceEpoch(1000000 + i), 10 + i, 512u * i, 1,
                                                       0, nullptr, 0));
      EXPECT_EQ(fileFolderPath(file), "x.img/File System/docs/");
      due += writer.append(file) ? 1 : 0;
    }
    EXPECT_EQ(writer.filesWritten(), 12u);
    // A total of 12 gives a step of 10, so twelve appends report progress due just once.
    EXPECT_EQ(due, 1);
  }
  VolumeDescriptor descriptor;
  ASSERT_TRUE(readVolumeDescriptor(session, &descriptor));
  EXPECT_EQ(descriptor.totals.filesFound, 12u);
  VFSDirNode loaded("x.img", nullptr);
  FoundFileRegistry registry;
  ASSERT_TRUE(loadScanResults(session, &loaded, registry, {}));
  // The root passed in stands for x.img itself, so what is loaded below it starts with "File
  // System" and then docs.
  ASSERT_EQ(loaded.folderCount(), 1);
  const VFSDirNode *fs = loaded.folderAt(0);
  ASSERT_EQ(fs->folderCount(), 1);
  EXPECT_EQ(fs->folderAt(0)->fileCount(), 12);
  // The last file was written with i = 11, hence 10 + 11 = 21 bytes.
  EXPECT_EQ(fs->folderAt(0)->fileAt(11)->size, 21u);
  EXPECT_EQ(fileFolderPath(nullptr), QString());
}

TEST(VolumeManagerSlots, FreeSpaceContainmentCountsAndRescan)
{
  REQUIRE_TOOL("/usr/sbin/sfdisk");
  namespace fs = std::filesystem;
  TempDir dir;
  VolumeManagerRoots roots;
  roots.sysfs = dir.file("sys");
  roots.dev = dir.file("dev");
  roots.mountinfo = dir.file("mountinfo");
  fs::create_directories(roots.sysfs + "/block/vdt/device");
  fs::create_directories(roots.dev);
  const std::string image = roots.dev + "/vdt";
  // The disk is an ordinary file with a real partition table. The sysfs entries written below must
  // agree with it: partition 1 starts at sector 2048, and partition 2 at 2048 + 8192 = 10240.
  ASSERT_EQ(testsupport::run("/usr/bin/truncate -s 16M " + image), 0);
  ASSERT_EQ(testsupport::run("printf 'start=2048,size=8192,type=6\\nstart=10240,size=8192,type=83\\n' | "
                             "/usr/sbin/sfdisk -q " + image),
            0);
  testsupport::write_file(roots.sysfs + "/block/vdt/removable", "0\n");
  testsupport::write_file(roots.sysfs + "/block/vdt/dev", "8:0\n");
  for (int n = 1; n <= 2; n++) {
    const std::string folder = roots.sysfs + "/block/vdt/vdt" + std::to_string(n);
    fs::create_directories(folder);
    testsupport::write_file(folder + "/partition", std::to_string(n) + "\n");
    testsupport::write_file(folder + "/start", std::to_string(n == 1 ? 2048 : 10240) + "\n");
    testsupport::write_file(folder + "/size", "8192\n");
    testsupport::write_file(folder + "/dev", "8:" + std::to_string(n) + "\n");
  }
  // The mount table puts partition 8:1 on the temporary folder, a real place whose free space can
  // be asked. Partition 2 has no mount.
  const std::string mountPoint = fs::canonical(dir.path()).string();
  testsupport::write_file(roots.mountinfo,
                          "40 1 8:1 / " + mountPoint + " rw,relatime shared:1 - vfat /dev/vdt1 rw\n");

  // Made after the whole fake tree is in place, since the disk and its partitions are expected
  // right after construction.
  VolumeManagerWin32 manager(true, 1, roots);
  ASSERT_EQ(manager.diskCount(), 1);
  Volume *disk = manager.diskAt(0);
  ASSERT_EQ(disk->partitionCount(), 2);
  Volume *mounted = disk->partitionAt(0);
  // The kernel now says the mounted partition is larger.
  testsupport::write_file(roots.sysfs + "/block/vdt/vdt1/size", "9000\n");
  EXPECT_EQ(manager.findPartitionWithFreeSpace(1, nullptr), mounted);
  // The size was 8192 sectors at construction. No rescan was asked for, so the search for free
  // space must itself have picked up the new 9000.
  EXPECT_EQ(mounted->size(), 9000u * 512);
  EXPECT_EQ(mounted->rootPath(), "vdt1:/");
  // The second argument excludes a volume. Leaving out the mounted partition, or the disk it
  // belongs to, leaves no candidate, because the other partition is not mounted.
  EXPECT_EQ(manager.findPartitionWithFreeSpace(1, mounted), nullptr);
  EXPECT_EQ(manager.findPartitionWithFreeSpace(1, disk), nullptr);
  EXPECT_EQ(manager.findPartitionWithFreeSpace(~0ULL, nullptr), nullptr);

  const QString inside = QString::fromStdString(mountPoint + "/a/b");
  EXPECT_TRUE(manager.pathContains(QString::fromStdString(mountPoint), inside));
  // A folder contains itself. The relation does not hold the other way round, and /a/bc and /a/b
  // are siblings despite their common beginning.
  EXPECT_TRUE(manager.pathContains(inside, inside));
  EXPECT_FALSE(manager.pathContains(inside, QString::fromStdString(mountPoint)));
  EXPECT_FALSE(manager.pathContains(QString::fromStdString(mountPoint + "/a/bc"), inside));

  // The mounted partition is left out, so the two counts add up to 1. The next check puts that one
  // on the carved side.
  EXPECT_EQ(manager.unletteredListedPartitionCount() + manager.unletteredCarvedPartitionCount(),
            disk->partitionCount() - 1);
  EXPECT_EQ(manager.unletteredCarvedPartitionCount() >= 1, true);

  // Read as a disk without a table, the disk offers none of its partitions.
  ASSERT_TRUE(manager.rescanDisk(0, PT_NONE));
  // The disk object stays in use through the rescans, but its partitions go from 2 to 0 and back
  // to 2, so the earlier mounted pointer is not used again after this point.
  EXPECT_EQ(disk->partitionCount(), 0);
  ASSERT_TRUE(manager.rescanDisk(0, PT_INTEL));
  EXPECT_EQ(disk->partitionCount(), 2);
  EXPECT_FALSE(manager.rescanDisk(1, PT_INTEL));
}

TEST(ListingEngineHelpers, PercentByPathAndTheIntegrityMark)
{
  tskfixture::require_fixture_tools();
  ensureApplication();
  TempDir dir;
  const std::string img = tskfixture::make_fat(dir);
  const QString path = QString::fromStdString(img);
  ImageVolume volume("fat.img", path, QFileInfo(path).size(), 0, 512, FsCodeNone, 1);
  RecoveryEngineWin32TSK3 engine(&volume, 0);
  // -1 means no answer, both before the volume is open and for a path that does not exist; 0 is a
  // real percentage, given below for files that are found.
  EXPECT_EQ(engine.recoverablePercentOfPath("/b.txt"), -1) << "nothing is open yet";
  engine.prepareScan();
  ASSERT_TRUE(engine.usable());
  EXPECT_EQ(engine.recoverablePercentOfPath("/b.txt"), 0);
  EXPECT_EQ(engine.recoverablePercentOfPath("/docs/sub/d.bin"), 0);
  EXPECT_EQ(engine.recoverablePercentOfPath("/no/such.file"), -1);
  EXPECT_EQ(engine.sanityFlags(), 0u);
  engine.markIntegrityFailed();
  EXPECT_EQ(engine.sanityFlags(), 1u);
  engine.closeVolume();
}
