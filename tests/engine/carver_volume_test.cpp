/*
 * Writes 8 MiB images, partitions them with sfdisk and checks which byte range the carver takes as
 * its partition. A partition volume must resolve to its own range, a disk volume to the whole
 * disk, and an image file to the whole or to its sole partition, depending on how many its table
 * holds. The planted tst files then show by their count, name and offsets what was searched, while
 * a missing image must end in a failed scan.
 */
#include "tests/engine/carver_fixture.h"

#include "disk/io/disk_desc.h"
#include "tests/support/test_support.h"

using namespace carvertest;
using testsupport::TempDir;

namespace {

const uint64_t kImageSize = 8 << 20;
const uint64_t kSecondStart = 4096 * 512;  // the second partition, in bytes
// Must agree with the second sfdisk line, 4096 sectors from sector 4096: bytes 2 MiB up to 4 MiB.
const uint64_t kSecondSize = 4096 * 512;

// A disk image with two primary partitions and a tst file inside the second.
std::string twoPartitionDisk(const TempDir &dir, uint64_t fileAt)
{
  std::vector<uint8_t> image(kImageSize, 0);
  place(image, fileAt, tstFile(700, 1));
  const std::string path = dir.file("disk.img");
  testsupport::write_file(path, image);
  // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void. The table
  // is written after the file is planted, so the image must already exist at full size.
  EXPECT_EQ(testsupport::run("printf '2048,2048,83\\n4096,4096,83\\n' | /usr/sbin/sfdisk -q " + path + " >/dev/null"), 0);
  return path;
}

struct Tree {
  // Declared before rawFiles, whose initializer calls into it.
  VFSDirNode root{QStringLiteral("sdz2:/"), nullptr};
  VFSDirNode *rawFiles = root.appendFolder(QStringLiteral("Raw Files"));
};

}  // namespace

TEST(CarverVolume, PartitionIsChosenByOrderAndNamesCountFromItsStart)
{
  REQUIRE_TOOL("/usr/sbin/sfdisk");
  TempDir dir;
  const uint64_t fileAt = kSecondStart + 40960;
  const std::string path = twoPartitionDisk(dir, fileAt);
  DiskVolume disk(QStringLiteral("Harddisk0"), QString::fromStdString(path), kImageSize, 512, 0, 0, 1, false);
  // The size is passed but kSecondStart is not, so the offset checked below has to be found
  // through the image's own table.
  PartitionVolume *second = disk.addPartition(QStringLiteral("sdz2"), QStringLiteral("/dev/sdz2"), QString(kNoLetter),
                                              kSecondSize, 0, 2, FsCodeNone, 0);
  Tree tree;
  RecoveryEngineWin32Carver engine(second, 1);
  carveTstForZip(&engine);
  // A partition without a mount is carved whole, free space asked for or not.
  engine.setModeFlags(EngineModeFilesKnownFileSystem);
  engine.prepareScan();
  ASSERT_NE(engine.partition(), nullptr);
  EXPECT_EQ(engine.partition()->part_offset, kSecondStart);
  EXPECT_EQ(engine.disk()->access_mode & DISK_RW, 0);  // never opened for writing
  const search_space *space = engine.searchSpace();
  ASSERT_FALSE(search_space_empty(space));
  // The list is circular around its head: next is the lowest range and prev the last. Ends are
  // inclusive, hence the minus one.
  EXPECT_EQ(space->next->start, kSecondStart);
  EXPECT_EQ(space->prev->end, kSecondStart + kSecondSize - 1);

  const ScanSummary summary = engine.startScan(tree.rawFiles);
  ASSERT_EQ(summary.filesFound, 1u);
  const VFSFileNode *file = tree.rawFiles->folderAt(0)->fileAt(0);
  // 40960 / 512 = sector 80 of the partition; counted from the start of the disk it would be 4176.
  EXPECT_EQ(file->name, QStringLiteral("f0000080.tst"));
  EXPECT_EQ(file->startOffset, 40960u);
  // Unlike startOffset, this address counts from the start of the disk: 2097152 + 40960 = 2138112.
  EXPECT_EQ(file->metadataAddress, fileAt);
}

TEST(CarverVolume, WholeDiskIsOnePartition)
{
  REQUIRE_TOOL("/usr/sbin/sfdisk");
  TempDir dir;
  const std::string path = twoPartitionDisk(dir, kSecondStart);
  DiskVolume disk(QStringLiteral("Harddisk0"), QString::fromStdString(path), kImageSize, 512, 0, 0, 1, false);
  Tree tree;
  RecoveryEngineWin32Carver engine(&disk, 1);
  ASSERT_TRUE(engine.openVolume());
  EXPECT_STREQ(engine.partition()->label, "Whole disk");
  EXPECT_EQ(engine.partition()->part_offset, 0u);
  EXPECT_EQ(engine.partition()->part_size, kImageSize);
  EXPECT_EQ(engine.disk()->access_mode & DISK_RW, 0);
  EXPECT_TRUE(engine.closeVolume());
  // Closing drops the disk, so the checks that read it come before.
  EXPECT_EQ(engine.disk(), nullptr);
}

TEST(CarverVolume, MissingImageMakesTheEngineUnusable)
{
  TempDir dir;
  CarverOnImage carver(dir.file("missing.dd"));
  const ScanSummary summary = carver.scan(EngineModeFilesUnknownFileSystem);
  EXPECT_EQ(carver.engine->disk(), nullptr);
  EXPECT_EQ(summary.filesFound, 0u);
  // Nothing was searched: the scan failed, and says why.
  EXPECT_EQ(carver.engine->state(), EngineScanFailed);
  EXPECT_FALSE(summary.failure.isEmpty());
}

// An image of a whole disk is carved whole: a file in each partition is
// found, and one between them too. A one-partition image keeps to its partition.
TEST(CarverVolume, ImageOfSeveralPartitionsIsCarvedWhole)
{
  REQUIRE_TOOL("/usr/sbin/sfdisk");
  TempDir dir;
  std::vector<uint8_t> image(kImageSize, 0);
  place(image, 2048 * 512 + 8192, tstFile(700, 1));
  place(image, kSecondStart + 40960, tstFile(900, 2));
  const std::string path = dir.file("disk.img");
  testsupport::write_file(path, image);
  ASSERT_EQ(testsupport::run("printf '2048,2048,83\\n4096,4096,83\\n' | /usr/sbin/sfdisk -q " + path + " >/dev/null"), 0);
  {
    // Scoped so that this carver is gone before sfdisk rewrites the table of the same image.
    CarverOnImage carver(path);
    carveTstForZip(carver.engine.get());
    const ScanSummary summary = carver.scan(EngineModeFilesUnknownFileSystem);
    EXPECT_EQ(carver.engine->partition()->part_offset, 0u);
    EXPECT_EQ(carver.engine->partition()->part_size, kImageSize);
    EXPECT_EQ(summary.filesFound, 2u);
  }
  ASSERT_EQ(testsupport::run("printf '2048,2048,83\\n' | /usr/sbin/sfdisk -q " + path + " >/dev/null"), 0);
  CarverOnImage carver(path);
  carveTstForZip(carver.engine.get());
  const ScanSummary summary = carver.scan(EngineModeFilesUnknownFileSystem);
  EXPECT_EQ(carver.engine->partition()->part_offset, 2048u * 512);
  // Both files' bytes are still in the image, but the second lies past the remaining partition,
  // which ends at sector 4095.
  EXPECT_EQ(summary.filesFound, 1u);
}
