/*
 * Checks how disks and image files are opened, read, measured and listed. The aligned-read tests
 * serve bytes from the in-memory medium and log each raw request in recorded, so both must be
 * prepared before a read. The image tests write a file into a temporary folder, open it as a disk
 * and compare what comes back with the bytes written. The rest covers geometry arithmetic,
 * duplicate disks in the list, and device discovery, first on a made-up sysfs tree and then on the
 * running machine, where the scan is compared with lsblk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "base/alloc.h"
#include "disk/io/disk_desc.h"
#include "disk/io/lists.h"
#include "platform/block_device.h"
#include "tests/support/test_support.h"

using testsupport::TempDir;

namespace {

// The count includes the folder's dot entries and the descriptor opendir itself uses, so only the
// difference between two calls means anything.
int open_fd_count()
{
  int count = 0;
  DIR *dir = opendir("/proc/self/fd");
  while (readdir(dir) != nullptr)
    count++;
  closedir(dir);
  return count;
}

struct RecordedRead {
  unsigned int count;
  uint64_t offset;
};
std::vector<RecordedRead> recorded;
std::vector<uint8_t> medium;

// Stands in for the raw device read: it answers the number of real bytes and zeroes the rest of
// the buffer, as at the end of a medium. The logged offset is the one on the medium, with the
// disk's data offset already added.
int recording_read(disk_desc *, void *buffer, unsigned int count, uint64_t offset)
{
  recorded.push_back({count, offset});
  unsigned int n = 0;
  for (; n < count && offset + n < medium.size(); n++)
    static_cast<uint8_t *>(buffer)[n] = medium[offset + n];
  memset(static_cast<uint8_t *>(buffer) + n, 0, count - n);
  return (int)n;
}

}  // namespace

TEST(AlignPread, WidensToSectorsThroughTheBounceBuffer)
{
  medium = testsupport::random_bytes(8192, 1);
  // Bytes 500 to 599 touch sectors 0 and 1, so 1024 bytes are read from 0. Bytes 700 to 799 lie
  // within sector 1, so 512 bytes from 512 are enough. Three bytes from 511 again need two
  // sectors.
  const struct {
    unsigned int count;
    uint64_t offset;
    uint64_t disk_offset;
    unsigned int raw_count;
    uint64_t raw_offset;
    bool bounce;
  } cases[] = {
      {100, 500, 0, 1024, 0, true},
      {100, 700, 0, 512, 512, true},
      {1024, 512, 0, 1024, 512, false},   // whole sectors go straight to the caller's buffer
      {512, 0, 1024, 512, 1024, false},   // the data offset moves every request
      {3, 511, 0, 1024, 0, true},
  };
  for (const auto &c : cases) {
    // Each row starts with a fresh descriptor, so a bounce buffer left by an earlier row cannot
    // hide whether this one needed it.
    disk_desc disk = {};
    disk.sector_size = 512;
    disk.offset = c.disk_offset;
    recorded.clear();
    std::vector<uint8_t> out(c.count);
    const int res = align_pread(&disk, recording_read, out.data(), c.count, c.offset);
    // The answer counts the bytes the caller asked for, not the wider raw read.
    EXPECT_EQ(res, (int)c.count);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].count, c.raw_count) << c.offset;
    EXPECT_EQ(recorded[0].offset, c.raw_offset) << c.offset;
    EXPECT_EQ(disk.read_bounce != nullptr, c.bounce);
    EXPECT_EQ(0, memcmp(out.data(), medium.data() + c.offset + c.disk_offset, c.count));
    disk_private_free(&disk);
  }
}

// The request for 962 to 1061 widens to 512 to 1535, of which the medium can give 488 bytes. The
// 450 before offset 962 are not the caller's, which leaves 38.
TEST(AlignPread, ShortReadNearTheEndCountsOnlyTheCallersBytes)
{
  medium = testsupport::random_bytes(1000, 2);
  disk_desc disk = {};
  disk.sector_size = 512;
  std::vector<uint8_t> out(100, 0xAA);
  // The medium ends 38 bytes into the request: 38 real bytes, the rest zeros.
  EXPECT_EQ(align_pread(&disk, recording_read, out.data(), 100, 962), 38);
  EXPECT_EQ(out[37], medium[999]);
  EXPECT_EQ(out[38], 0);
  EXPECT_EQ(out[99], 0);
  disk_private_free(&disk);
}

// Gives each test its own temporary folder. open answers null when the file is missing or refused;
// otherwise the test must release the descriptor.
class ImageFile : public ::testing::Test {
protected:
  TempDir dir;
  disk_desc *open(const std::string &path, int flags = DISK_READAHEAD_32K)
  {
    return file_test_availability(path.c_str(), nullptr, flags);
  }
};

TEST_F(ImageFile, UnalignedReadsEqualTheFileBytes)
{
  const std::vector<uint8_t> bytes = testsupport::random_bytes(300 * 1024 + 77, 3);
  const std::string path = dir.file("img");
  testsupport::write_file(path, bytes);
  disk_desc *disk = open(path);
  ASSERT_NE(disk, nullptr);
  // The rows start or end just beside 512, 4096, 65536 and 131072, where a read is split or
  // widened. The file is 307277 bytes long and each row ends inside it, so a full count is
  // expected; a row reaching past the end would expect a short one.
  const struct {
    uint64_t offset;
    unsigned int count;
  } cases[] = {{0, 1},         {1, 511},        {511, 2},       {512, 512},      {4095, 4098},
               {65535, 65538}, {100, 200000},   {0, 300 * 1024}, {307000, 200}, {131071, 131073}};
  for (const auto &c : cases) {
    std::vector<uint8_t> out(c.count, 0xEE);
    const int res = disk->pread(disk, out.data(), c.count, c.offset);
    const unsigned int expect = (unsigned int)std::min<uint64_t>(c.count, bytes.size() - c.offset);
    EXPECT_EQ(res, (int)expect) << c.offset << "+" << c.count;
    EXPECT_EQ(0, memcmp(out.data(), bytes.data() + c.offset, expect)) << c.offset;
  }
  // Past the end of the file: nothing read, the whole buffer zeroed.
  std::vector<uint8_t> out(512, 0xEE);
  // Either zero or a negative answer will do here; what is fixed is that no old byte stays in the
  // buffer.
  EXPECT_LT(disk->pread(disk, out.data(), 512, 400 * 1024), 1);
  EXPECT_EQ(out, std::vector<uint8_t>(512, 0));
  disk_desc_release(disk);
}

TEST_F(ImageFile, SmallImageSizeGeometryAndDescriptions)
{
  const std::string path = dir.file("x.img");
  testsupport::write_file(path, std::vector<uint8_t>(1000, 0));
  disk_desc *disk = open(path);
  ASSERT_NE(disk, nullptr);
  // The 1000 bytes are rounded up to two whole sectors. That is far less than one cylinder of 255
  // heads and 63 sectors, yet the cylinder count is 1, not 0.
  EXPECT_EQ(disk->real_size, 1024u);
  EXPECT_EQ(disk->disk_size, 1024u);
  EXPECT_EQ(disk->sector_size, 512u);
  EXPECT_EQ(disk->chs_geometry.cylinders, 1u);
  EXPECT_EQ(disk->chs_geometry.heads_per_cylinder, 255u);
  EXPECT_EQ(disk->chs_geometry.sectors_per_head, 63u);
  EXPECT_EQ(disk->unit, UNIT_CHS);
  EXPECT_EQ(std::string(disk->description(disk)), "Disk " + path + " - 1024 B - CHS 1 255 63 (RO)");
  EXPECT_EQ(std::string(disk->description_short(disk)), "Disk " + path + " - 1024 B (RO)");
  // Read-only: writes are refused.
  char byte = 1;
  EXPECT_EQ(disk->pwrite(disk, &byte, 1, 0), -1);
  EXPECT_EQ(disk->write_used, 0);
  disk_desc_release(disk);
}

TEST_F(ImageFile, LargeSparseImage)
{
  const std::string path = dir.file("big.img");
  // truncate does not create a file, so this must fail; the file has to be written once before it
  // can be stretched to 5 GiB.
  ASSERT_EQ(truncate(path.c_str(), 0), -1);
  testsupport::write_file(path, std::vector<uint8_t>(1, 0));
  ASSERT_EQ(truncate(path.c_str(), 5LL << 30), 0);
  disk_desc *disk = open(path);
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(disk->real_size, 5ULL << 30);
  // 5 GiB is 10485760 sectors. Divided by 255 * 63 = 16065 this gives 652 whole cylinders, and the
  // part cylinder left over is dropped.
  EXPECT_EQ(disk->chs_geometry.cylinders, (uint32_t)((5ULL << 30) / 512 / 255 / 63));
  disk_desc_release(disk);
}

TEST_F(ImageFile, DosemuHeaderGivesGeometryAndDataOffset)
{
  // The header takes 128 bytes and the data 16 * 63 * 10 sectors, so the file is exactly as long
  // as its geometry says. The four numbers start at byte 7, each 4 bytes long.
  std::vector<uint8_t> bytes(128 + 16 * 63 * 10 * 512, 0);
  memcpy(bytes.data(), "DOSEMU", 6);
  const uint32_t fields[4] = {16, 63, 10, 128};  // heads, sectors, cylinders, data offset
  for (int i = 0; i < 4; i++)
    memcpy(bytes.data() + 7 + 4 * i, &fields[i], 4);
  memcpy(bytes.data() + 128, "FIRSTSECTOR", 11);
  const std::string path = dir.file("dosemu.img");
  testsupport::write_file(path, bytes);
  disk_desc *disk = open(path);
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(disk->real_size, 16ULL * 63 * 10 * 512);
  EXPECT_EQ(disk->offset, 128u);
  EXPECT_EQ(disk->chs_geometry.heads_per_cylinder, 16u);
  EXPECT_EQ(disk->chs_geometry.sectors_per_head, 63u);
  char first[12] = {};
  // Offset 0 of the disk is byte 128 of the file: callers never see the header.
  EXPECT_EQ(disk->pread(disk, first, 11, 0), 11);
  EXPECT_STREQ(first, "FIRSTSECTOR");
  disk_desc_release(disk);

  // A geometry whose size does not fit in 64 bits is refused, not wrapped.
  const uint32_t huge[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  // Only heads, sectors and cylinders are overwritten; the data offset stays 128, so the refusal
  // comes from the geometry alone.
  memcpy(bytes.data() + 7, huge, sizeof(huge));
  testsupport::write_file(path, bytes);
  EXPECT_EQ(open(path), nullptr);

  // With no sectors per head the header does not count.
  memset(bytes.data() + 11, 0, 4);
  // Bytes 11 to 14 are the second number, the sectors per head. The file then opens as a plain
  // image from byte 0 with the default geometry, even though the heads and cylinders are still
  // huge.
  testsupport::write_file(path, bytes);
  disk = open(path);
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(disk->offset, 0u);
  EXPECT_EQ(disk->chs_geometry.heads_per_cylinder, 255u);
  EXPECT_EQ(disk->chs_geometry.sectors_per_head, 63u);
  disk_desc_release(disk);
}

TEST_F(ImageFile, EvidenceFileIsRefusedAndClosed)
{
  std::vector<uint8_t> bytes(4096, 0);
  const uint8_t ewf[8] = {0x45, 0x56, 0x46, 0x09, 0x0D, 0x0A, 0xFF, 0x00};
  memcpy(bytes.data(), ewf, 8);
  const std::string path = dir.file("e.E01");
  testsupport::write_file(path, bytes);
  const int before = open_fd_count();
  EXPECT_EQ(open(path), nullptr);
  // The file has to be opened before its first bytes can be read, so an equal count shows that the
  // refusal closed it again.
  EXPECT_EQ(open_fd_count(), before);
  EXPECT_EQ(open(dir.file("missing")), nullptr);
}

TEST(DiskGeometry, UpdateSizeUnitAndChsRoundTrip)
{
  disk_desc disk = {};
  disk.sector_size = 512;
  // With no size at all the cylinder count is still 1, so later arithmetic has at least one
  // cylinder to work with.
  disk_update_size(&disk);
  EXPECT_EQ(disk.disk_size, 0u);
  EXPECT_EQ(disk.chs_geometry.cylinders, 1u);

  disk.chs_geometry = {0, 1, 1};
  EXPECT_EQ(autoset_unit(&disk)->unit, UNIT_SECTOR);
  disk.chs_geometry = {100, 255, 63};
  EXPECT_EQ(autoset_unit(&disk)->unit, UNIT_CHS);
  arch_ops gpt = {};
  gpt.name = "EFI GPT";
  disk.arch = &gpt;
  // The geometry is still 100, 255, 63, which gave CHS just above; the GPT table type alone turns
  // the unit to sectors.
  EXPECT_EQ(autoset_unit(&disk)->unit, UNIT_SECTOR);
  EXPECT_EQ(autoset_unit(nullptr), nullptr);

  const chs_geometry_t geometries[] = {{1000, 255, 63}, {1024, 16, 63}, {5, 4, 32}};
  for (const auto &g : geometries) {
    disk.chs_geometry = g;
    // Cylinders and heads count from 0 but sectors from 1. The third position fits even the
    // smallest geometry: with 4 heads and 32 sectors it is sector (3 * 4 + 2) * 32 + 16 = 464,
    // byte 237568. The last one is the final sector of the disk.
    const chs_position positions[] = {{0, 0, 1}, {0, 1, 1}, {3, 2, 17}, {g.cylinders - 1, g.heads_per_cylinder - 1, g.sectors_per_head}};
    for (const auto &p : positions) {
      chs_position back;
      offset_to_chs(&disk, chs_to_offset(&disk, &p), &back);
      EXPECT_EQ(back.cylinder, p.cylinder);
      EXPECT_EQ(back.head, p.head);
      EXPECT_EQ(back.sector, p.sector);
    }
  }
  // A device that reports no heads must not divide by zero.
  disk.chs_geometry = {0, 0, 63};
  disk.real_size = 1 << 20;
  disk_update_size(&disk);
  EXPECT_EQ(disk.disk_size, 1u << 20);
  EXPECT_EQ(offset_to_head(&disk, 4096), 0u);
}

static disk_desc *listed_disk(const char *path, uint32_t sector_size, const char *model, uint64_t size)
{
  disk_desc *d = static_cast<disk_desc *>(checked_malloc(sizeof(disk_desc)));
  d->device = strdup(path);
  d->model = model != nullptr ? strdup(model) : nullptr;
  d->sector_size = sector_size;
  d->disk_size = size;
  return d;
}

TEST(DiskList, AddUniqueRejectsTheSameMedium)
{
  // The first disk is 512-byte, "ACME Disk", size 1000. When both models are known they decide and
  // the size does not: 999 with the same model is refused, 1000 with another model is added.
  const struct {
    uint32_t sector_size;
    const char *model;
    uint64_t size;
    bool added;
  } cases[] = {
      {512, "ACME Disk", 999, false},  // same model
      {4096, "ACME Disk", 999, true},  // another sector size is never a duplicate
      {512, "Other", 1000, true},
      {512, nullptr, 1000, true},      // one has a model, the other not
  };
  for (const auto &c : cases) {
    disk_list_node *list = disk_list_add(nullptr, listed_disk("/dev/a", 512, "ACME Disk", 1000));
    list = disk_list_add_unique(list, listed_disk("/dev/b", c.sector_size, c.model, c.size), "/dev/b");
    EXPECT_EQ(list->next != nullptr, c.added) << c.sector_size << " " << (c.model ? c.model : "-");
    disk_list_free(list);
  }
  // With no model on either side the size decides: 1000 is taken for the same disk, 2000 for
  // another.
  disk_list_node *list = disk_list_add(nullptr, listed_disk("/dev/a", 512, nullptr, 1000));
  list = disk_list_add_unique(list, listed_disk("/dev/b", 512, nullptr, 1000), "/dev/b");
  EXPECT_EQ(list->next, nullptr);
  list = disk_list_add_unique(list, listed_disk("/dev/c", 512, nullptr, 2000), "/dev/c");
  EXPECT_NE(list->next, nullptr);
  disk_list_free(list);
}

TEST(PlatformDisks, FakeSysfsTree)
{
  TempDir dir;
  namespace fs = std::filesystem;
  const fs::path sys = dir.path();
  for (const char *name : {"sdb", "sda", "vda", "ram0", "loop0", "loop1"})
    fs::create_directories(sys / "block" / name);
  for (const char *name : {"sdb", "sda", "vda"})
    fs::create_directories(sys / "block" / name / "device");
  fs::create_directories(sys / "block" / "loop1" / "loop");
  testsupport::write_file((sys / "block" / "loop1" / "loop" / "backing_file").string(), "/tmp/x.img\n");
  const std::vector<std::string> disks = platform_list_disks(sys.string(), "/dev");
  // The plain disks are listed because they have a device folder, and loop1 because it has a
  // backing file; ram0 and loop0 have neither. The names come back sorted, although sdb was made
  // before sda.
  EXPECT_EQ(disks, (std::vector<std::string>{"/dev/loop1", "/dev/sda", "/dev/sdb", "/dev/vda"}));

  // Models come from the disk's device folder, for a partition too.
  fs::create_directories(sys / "class" / "block");
  fs::create_directory_symlink(sys / "block" / "sda", sys / "class" / "block" / "sda");
  // As in the real sysfs, the partition's folder lies inside its disk's and has no device folder
  // of its own, so the model of sda1 must be found one level up.
  fs::create_directories(sys / "block" / "sda" / "sda1");
  testsupport::write_file((sys / "block" / "sda" / "sda1" / "partition").string(), "1\n");
  fs::create_directory_symlink(sys / "block" / "sda" / "sda1", sys / "class" / "block" / "sda1");
  testsupport::write_file((sys / "block" / "sda" / "device" / "vendor").string(), "ATA     \n");
  testsupport::write_file((sys / "block" / "sda" / "device" / "model").string(), "Fast Disk   \n");
  // The padding and line ends are trimmed from both files before they are joined with one space.
  EXPECT_EQ(platform_device_model("/dev/sda", sys.string()), "ATA Fast Disk");
  EXPECT_EQ(platform_device_model("/dev/sda1", sys.string()), "ATA Fast Disk");

  const std::string mountinfo = dir.file("mountinfo");
  testsupport::write_file(mountinfo,
                          "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                          "23 22 0:5 / /proc rw - proc proc rw\n"
                          "24 22 8:0 / /mnt/whole rw - vfat /dev/sda rw\n"
                          "25 22 8:1 / /mnt/again rw - ext4 /dev/sda1 rw\n");
  // sda1 is mounted twice but listed once. proc has no block device behind it, and /dev/sda is a
  // whole disk, not a partition.
  EXPECT_EQ(platform_list_mounted_partitions(mountinfo, sys.string()), (std::vector<std::string>{"/dev/sda1"}));
}

// A loop device over a scratch image, detached again when the test ends.
struct ScratchLoop {
  testsupport::TempDir dir;
  std::string device;
  // If either command fails, device stays empty, which the destructor and the test both take to
  // mean that there is no loop device.
  ScratchLoop()
  {
    const std::string image = dir.file("loop.img");
    if (testsupport::run("/usr/bin/truncate -s 8M " + image) != 0)
      return;
    int status = 0;
    device = testsupport::run_output("/usr/sbin/losetup -f --show " + image + " 2>/dev/null", &status);
    // The line end must go, or the name would not equal the one in the disk list.
    while (!device.empty() && device.back() == '\n')
      device.pop_back();
    if (status != 0)
      device.clear();
  }
  // Runs before the members are destroyed, so the device is detached while its image file still
  // exists.
  ~ScratchLoop()
  {
    if (!device.empty())
      testsupport::run("/usr/sbin/losetup -d " + device);
  }
};

// On a machine where whole disks can be opened, the scan agrees with lsblk.
TEST(PlatformDisks, ScanAgreesWithLsblk)
{
  REQUIRE_TOOL("/usr/bin/lsblk");
  std::unique_ptr<ScratchLoop> loop;
  // Attaching a loop device needs root. Without it the scan is still compared, just without a disk
  // known to be there.
  if (geteuid() == 0 && testsupport::have_tool("/usr/sbin/losetup"))
    loop = std::make_unique<ScratchLoop>();
  disk_list_node *list = disk_list_scan(nullptr, nullptr, DISK_READAHEAD_32K | DISK_KEEP_ALL);
  if (list == nullptr)
    GTEST_SKIP() << "no whole-disk device can be opened here (needs root or the disk group)";
  int status = 0;
  for (const disk_list_node *node = list; node != nullptr; node = node->next) {
    const disk_desc *disk = node->disk;
    // Asks for this device alone, without a heading and in bytes, so the output is two plain
    // numbers: size and logical sector size.
    const std::string out = testsupport::run_output(
        std::string("/usr/bin/lsblk -d -n -b -o SIZE,LOG-SEC ") + disk->device + " 2>/dev/null", &status);
    // A disk lsblk cannot describe is passed over, as there is nothing to compare it with.
    if (status != 0)
      continue;
    std::istringstream in(out);
    uint64_t size = 0;
    uint32_t sector = 0;
    in >> size >> sector;
    EXPECT_EQ(disk->disk_size, size) << disk->device;
    EXPECT_EQ(disk->sector_size, sector) << disk->device;
  }
  if (loop && !loop->device.empty()) {
    bool found = false;
    for (const disk_list_node *node = list; node != nullptr; node = node->next)
      found = found || loop->device == node->disk->device;
    EXPECT_TRUE(found) << loop->device << " is attached but not listed";
  }
  // Nothing was written, so the answer is 0. Freeing the list here also comes before loop goes out
  // of scope and detaches its device.
  EXPECT_EQ(disk_list_free(list), 0);
}
