/*
 * Checks the repair code for FAT and NTFS volumes, the redirected disk reads and the partition log
 * files by damaging something known and comparing the outcome. The file-system tests make an image
 * with the real tools, keep the bytes they need, plant damage through plain stdio, then run the
 * code under test on the image through OpenImage. What was written is read back with bytes_at and,
 * where the volume should be whole again, judged by fsck.fat or ntfsfix. Damage goes in before the
 * OpenImage that must see it, and the image is read back after the writing one has ended. The
 * remaining tests use an in-memory SparseDisk.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "disk/dir/dir_listing.h"
#include "disk/fat/fat_repair.h"
#include "disk/kinds/fs_checks.h"
#include "disk/io/io_redir.h"
#include "disk/ntfs/ntfs_repair.h"
#include "disk/tables/partition.h"
#include "disk/text/partition_backup.h"
#include "disk/kinds/probe_util.h"
#include "tests/disk/partition_fixture.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::TempDir;

// The assertion needs a function returning void, and on failure it leaves only this helper: the
// calling test is marked failed but runs on.
void must_run(const std::string &command) { ASSERT_EQ(testsupport::run(command), 0) << command; }

// Reads through its own file handle, so the result shows what is in the image file and not what a
// disk_desc would answer. A read that meets the end of the file shortens the result, which then
// differs from any full-length expectation.
std::vector<uint8_t> bytes_at(const std::string &path, uint64_t offset, size_t length)
{
  std::vector<uint8_t> out(length, 0);
  FILE *f = fopen(path.c_str(), "rb");
  if (f != nullptr) {
    fseek(f, (long)offset, SEEK_SET);
    out.resize(fread(out.data(), 1, length, f));
    fclose(f);
  }
  return out;
}

void put_bytes(const std::string &path, uint64_t offset, const std::vector<uint8_t> &data)
{
  // Mode r+b changes bytes in place: the file must exist already, and everything outside the
  // written range stays as it was.
  FILE *f = fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  fseek(f, (long)offset, SEEK_SET);
  fwrite(data.data(), 1, data.size(), f);
  fclose(f);
}

// An image opened for writing and the partition covering all of it.
struct OpenImage {
  // Passing 0 for the flags leaves out DISK_RW, which the tests do when they only look. The zeroed
  // part keeps offset 0, so with the size of the disk it spans the whole image.
  explicit OpenImage(const std::string &path, int flags = DISK_RW)
  {
    disk = file_test_availability(path.c_str(), get_arch_none(), flags);
    memset(&part, 0, sizeof(part));
    if (disk != nullptr)
      part.part_size = disk->disk_size;
  }
  // Tests that write put the object in an inner scope, so the disk is released before the image is
  // read back or given to a checking tool.
  ~OpenImage()
  {
    if (disk != nullptr)
      disk_desc_release(disk);
  }
  disk_desc *disk;
  part_desc part;
};

// A FAT volume with folders two levels deep and a file in each.
std::string make_fat(const TempDir &dir, int bits, const char *size)
{
  const std::string image = dir.file("fat" + std::to_string(bits) + ".img");
  const std::string m = "MTOOLS_SKIP_CHECK=1 /usr/bin/";
  testsupport::write_file(dir.file("data.bin"), testsupport::random_bytes(9000, (uint32_t)bits));
  // EXPECT is used here and below because the ASSERT macros return without a value and cannot be
  // used in a function that returns a string.
  EXPECT_EQ(testsupport::run("/usr/bin/truncate -s " + std::string(size) + " " + image + " && /usr/sbin/mkfs.fat -F " +
                             std::to_string(bits) + " " + image + " >/dev/null"),
            0);
  // Parents come before their subfolders in the list. Together with the copies below, the root
  // ends up with four entries, three folders and data.bin, a count the root directory test relies
  // on.
  EXPECT_EQ(testsupport::run(m + "mmd -i " + image + " ::/DIRA ::/DIRB ::/DIRC ::/DIRA/SUB ::/DIRB/SUB"), 0);
  for (const char *folder : {"::/DIRA/", "::/DIRB/SUB/", "::/DIRC/", "::/"})
    EXPECT_EQ(testsupport::run(m + "mcopy -i " + image + " " + dir.file("data.bin") + " " + folder), 0);
  return image;
}

// The fields a rebuilt boot sector must give back: sector and cluster
// size, reserved sectors, FAT count, root entries, sizes, media, FAT length,
// root cluster.
struct FatField {
  size_t offset, width;
};
// These offsets mean the same on FAT12, FAT16 and FAT32, so a single table serves all three. The
// 16-bit FAT length at 22 is zero on FAT32, where the length is at 36.
const FatField kFatFields[] = {{11, 2}, {13, 1}, {14, 2}, {16, 1}, {17, 2}, {19, 2}, {21, 1}, {22, 2}, {32, 4}};
// Compared for FAT32 only: FAT length, root cluster, information sector and backup boot sector. On
// FAT12 and FAT16 the same offsets fall on the drive number and the volume label.
const FatField kFat32Fields[] = {{36, 4}, {44, 4}, {48, 2}, {50, 2}};

// Parses the boot sector as it is in the file now, so it must run before a test damages that
// sector. A disk that did not open gives false without reaching the parser.
bool layout_of_image(const std::string &image, fat_layout *layout)
{
  OpenImage img(image, 0);
  const std::vector<uint8_t> boot = bytes_at(image, 0, 512);
  return img.disk != nullptr && fat_layout_from_boot(img.disk, &img.part, boot.data(), layout);
}

// Copies the names, so the caller can free the list right after. The set drops order and
// duplicates, and the list still belongs to the caller.
std::set<std::string> names_of(const file_entry *list)
{
  std::set<std::string> names;
  for (; list != nullptr; list = list->next)
    names.insert(list->name);
  return names;
}

}  // namespace

TEST(FatRebuild, ZeroedBootSectorIsRebuiltAndFsckAcceptsIt)
{
  REQUIRE_TOOL("/usr/sbin/mkfs.fat");
  REQUIRE_TOOL("/usr/sbin/fsck.fat");
  REQUIRE_TOOL("/usr/bin/mmd");
  struct Case {
    int bits;
    const char *size;
  } cases[] = {{12, "8M"}, {16, "40M"}, {32, "40M"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bits);
    TempDir dir;
    const std::string image = make_fat(dir, c.bits, c.size);
    // Saved before the wipe, as the only record of what mkfs.fat wrote.
    const std::vector<uint8_t> original = bytes_at(image, 0, 512);
    put_bytes(image, 0, std::vector<uint8_t>(512, 0));
    std::vector<uint8_t> rebuilt(512, 0);
    uint64_t img_size = 0;
    {
      OpenImage img(image);
      ASSERT_NE(img.disk, nullptr);
      img_size = img.part.part_size;
      ASSERT_EQ(fat_rebuild_boot_sector(img.disk, &img.part, rebuilt.data()), 0);
      // The reader lists the root through the new sector before anything is written.
      file_entry *root = fat_list_root_with_boot(img.disk, &img.part, rebuilt.data());
      // The names are copied out first because file_list_free takes the entries away.
      const std::set<std::string> names = names_of(root);
      file_list_free(root);
      for (const char *name : {"DIRA", "DIRB", "DIRC", "data.bin"})
        EXPECT_EQ(names.count(name), 1u) << name << " among " << testing::PrintToString(names);
      // Still zero at this point: rebuilding and listing worked on the buffer alone, and the disk
      // is changed only by the calls that follow.
      EXPECT_EQ(bytes_at(image, 0, 512), std::vector<uint8_t>(512, 0));
      EXPECT_EQ(rebuild_FAT_BS(img.disk, &img.part, nullptr), 0);
      EXPECT_EQ(fat_write_boot_sector(img.disk, &img.part, rebuilt.data()), 0);
    }
    for (const FatField &f : kFatFields)
      EXPECT_EQ(memcmp(&rebuilt[f.offset], &original[f.offset], f.width),
                0) << "field at " << f.offset << " size " << img_size;
    if (c.bits == 32) {
      for (const FatField &f : kFat32Fields)
        EXPECT_EQ(memcmp(&rebuilt[f.offset], &original[f.offset], f.width), 0) << "field at " << f.offset;
      // mkfs.fat keeps the FAT32 backup boot sector in sector 6, at byte 3072, so the write has to
      // reach both places.
      EXPECT_EQ(bytes_at(image, 6 * 512, 512), rebuilt);
    }
    EXPECT_EQ(bytes_at(image, 0, 512), rebuilt);
    int status = 0;
    // With -n fsck.fat changes nothing, and status 0 means it found no errors. Its error output is
    // captured too, so that a failure message shows all it said.
    const std::string fsck = testsupport::run_output("/usr/sbin/fsck.fat -n " + image + " 2>&1", &status);
    EXPECT_EQ(status, 0) << fsck;
    OpenImage img(image, 0);
    EXPECT_EQ(check_FAT(img.disk, &img.part), probe_result::match);
  }
}

TEST(FatRebuild, NothingLeftGivesNoBootSector)
{
  // Nothing is put on this disk, so there is no FAT or folder to work back from, and the result
  // must be 1 where a successful rebuild gives 0.
  SparseDisk mem(8 << 20);
  part_desc part = {};
  part.part_size = 8 << 20;
  std::vector<uint8_t> boot(512, 0);
  EXPECT_EQ(fat_rebuild_boot_sector(mem.disk(), &part, boot.data()), 1);
}

TEST(FatRepair, DamagedCopyIsRepairedFromTheGoodOneAndBadEntriesCleared)
{
  REQUIRE_TOOL("/usr/sbin/mkfs.fat");
  REQUIRE_TOOL("/usr/sbin/fsck.fat");
  REQUIRE_TOOL("/usr/bin/mmd");
  // Entries 4 to 7 of the first FAT sector set to values no FAT16 entry may hold.
  const std::vector<uint8_t> garbage = {0xF0, 0xFF, 0xF1, 0xFF, 0xF2, 0xFF, 0xF3, 0xFF};
  struct Case {
    bool first, second;  // which copies get the garbage
  } cases[] = {{false, true}, {true, false}, {true, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + std::to_string(c.second));
    TempDir dir;
    const std::string image = make_fat(dir, 16, "40M");
    fat_layout l;
    ASSERT_TRUE(layout_of_image(image, &l));
    // The first FAT follows the reserved sectors and the second follows the first directly, so the
    // two starts differ by fat_length sectors.
    const uint64_t fat1 = (uint64_t)l.reserved * 512, fat2 = (l.reserved + l.fat_length) * 512;
    // Taken before any damage, as the contents a repair from the sound copy must bring back.
    const std::vector<uint8_t> good = bytes_at(image, fat1, (size_t)l.fat_length * 512);
    if (c.first)
      put_bytes(image, fat1 + 8, garbage);
    if (c.second)
      put_bytes(image, fat2 + 8, garbage);
    {
      OpenImage img(image);
      EXPECT_EQ(repair_FAT_table(img.disk, &img.part), 0);
    }
    const std::vector<uint8_t> first = bytes_at(image, fat1, (size_t)l.fat_length * 512);
    EXPECT_EQ(first, bytes_at(image, fat2, (size_t)l.fat_length * 512));
    // With both copies hit there is no good value to take, so entries 4 to 7, bytes 8 to 15, must
    // become 0 and the rest must stay. fsck.fat is run only in the other branch, where the table
    // equals the undamaged one.
    if (c.first && c.second) {
      std::vector<uint8_t> cleared = good;
      std::fill(cleared.begin() + 8, cleared.begin() + 16, 0);
      EXPECT_EQ(first, cleared);
    } else {
      EXPECT_EQ(first, good);
      int status = 0;
      const std::string fsck = testsupport::run_output("/usr/sbin/fsck.fat -n " + image + " 2>&1", &status);
      EXPECT_EQ(status, 0) << fsck;
    }
  }
}

TEST(FatRepair, EntriesRoundTripAcrossSectorsAndChainsAndFreeCountMatchFsck)
{
  REQUIRE_TOOL("/usr/sbin/mkfs.fat");
  REQUIRE_TOOL("/usr/sbin/fsck.fat");
  REQUIRE_TOOL("/usr/bin/mmd");
  // One folder serves all three images because make_fat puts the bit width in the image name.
  TempDir dir;
  struct Case {
    int bits;
    const char *size;
    // A FAT12 entry starts at byte cluster * 3 / 2, rounded down: 341 gives 511 and 682 gives
    // 1023, each the last byte of a sector. FAT16 holds 256 entries in a sector and FAT32 holds
    // 128, so 255 and 256, or 127 and 128, lie on either side of a boundary.
    std::vector<uint32_t> clusters;  // FAT12 341 and 682 straddle a sector boundary
    // Fills the width of an entry, so a lost digit shows up. For FAT32 that is 28 bits, as the top
    // four bits of an entry are reserved.
    uint32_t value;
  } cases[] = {{12, "8M", {340, 341, 342, 682, 683}, 0xABC},
               {16, "40M", {255, 256, 257}, 0xBEEF},
               {32, "40M", {127, 128, 129}, 0x0ABCDEF1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bits);
    const std::string image = make_fat(dir, c.bits, c.size);
    OpenImage img(image);
    fat_layout l;
    const std::vector<uint8_t> boot = bytes_at(image, 0, 512);
    ASSERT_TRUE(fat_layout_from_boot(img.disk, &img.part, boot.data(), &l));
    if (c.bits == 32) {
      // fsck's count of used clusters and our count of free ones add up.
      uint32_t next_free = 0, free_count = 0;
      ASSERT_EQ(fat32_free_info(img.disk, &img.part, l.reserved, l.clusters, &next_free, &free_count), 0);
      const std::string line = testsupport::run_output("/usr/sbin/fsck.fat -n -v " + image + " | tail -1");
      unsigned long used = 0, total = 0;
      // The last line of the verbose output ends like "8 files, 90/80000 clusters". The scan
      // starts just after the comma and space, and gives used 90 and total 80000.
      ASSERT_EQ(sscanf(line.c_str() + line.find(", ") + 2, "%lu/%lu", &used, &total), 2) << line;
      EXPECT_EQ(total, l.clusters);
      EXPECT_EQ(free_count, total - used);
      // mkfs.fat puts the FAT32 root in cluster 2, so the first cluster that can be free is 3.
      EXPECT_GE(next_free, 3u);
      // The 9000-byte file in the root runs over several clusters.
      file_entry *root = fat_list_root_with_boot(img.disk, &img.part, boot.data());
      uint32_t head = 0;
      // For an entry of a FAT listing, inode serves as the first cluster of the file. If data.bin
      // is not listed, head stays 0.
      for (const file_entry *e = root; e != nullptr; e = e->next)
        head = strcmp(e->name, "data.bin") == 0 ? (uint32_t)e->inode : head;
      file_list_free(root);
      uint32_t second = 0;
      // Goes one link forward from the head of the chain; the backward search must then lead from
      // that second cluster to the head again.
      ASSERT_EQ(get_fat_entry(img.disk, &img.part, UP_FAT32, l.reserved, head, &second), 0);
      EXPECT_EQ(fat32_get_prev_cluster(img.disk, &img.part, l.reserved, second, l.clusters), head);
    }
    for (uint32_t cluster : c.clusters) {
      uint32_t before_prev = 0, before_next = 0, value = 0;
      // Neighbours are read first because a FAT12 write can harm them: entry 340 takes bytes 510
      // and 511, entry 341 takes 511 and 512, and byte 511 holds four bits of each. Writing one
      // must leave the other's half alone.
      ASSERT_EQ(get_fat_entry(img.disk, &img.part, l.upart_type, l.reserved, cluster - 1, &before_prev), 0);
      ASSERT_EQ(get_fat_entry(img.disk, &img.part, l.upart_type, l.reserved, cluster + 1, &before_next), 0);
      ASSERT_EQ(set_next_cluster(img.disk, &img.part, l.upart_type, l.reserved, cluster, c.value), 0);
      EXPECT_EQ(get_fat_entry(img.disk, &img.part, l.upart_type, l.reserved, cluster, &value), 0);
      EXPECT_EQ(value, c.value) << cluster;
      EXPECT_EQ(get_fat_entry(img.disk, &img.part, l.upart_type, l.reserved, cluster - 1, &value), 0);
      EXPECT_EQ(value, before_prev) << cluster;
      EXPECT_EQ(get_fat_entry(img.disk, &img.part, l.upart_type, l.reserved, cluster + 1, &value), 0);
      EXPECT_EQ(value, before_next) << cluster;
      // Back to 0, the mark of a free cluster, so the test value does not stay behind as a link.
      ASSERT_EQ(set_next_cluster(img.disk, &img.part, l.upart_type, l.reserved, cluster, 0), 0);
    }
    // A type that is not FAT must be refused with 1.
    EXPECT_EQ(set_next_cluster(img.disk, &img.part, UP_NTFS, l.reserved, 5, 1), 1);
  }
}

TEST(FatRepair, RootDirectoryEntriesAreTestedUpToTheFirstBadOne)
{
  REQUIRE_TOOL("/usr/sbin/mkfs.fat");
  REQUIRE_TOOL("/usr/bin/mmd");
  TempDir dir;
  const std::string image = make_fat(dir, 16, "40M");
  fat_layout l;
  ASSERT_TRUE(layout_of_image(image, &l));
  {
    OpenImage img(image, 0);
    // Three folders and a file.
    EXPECT_EQ(FAT_init_rootdir(img.disk, &img.part), 4);
  }
  // Bytes of 0x01 are control characters, which a FAT short name may not contain.
  std::vector<uint8_t> bad(32, 0x01);
  // On FAT16 the root directory starts right after the reserved sectors and both FATs. Entries are
  // 32 bytes, so 2 * 32 hits the third one, leaving two good entries before it and an expected
  // count of 2.
  put_bytes(image, (l.reserved + 2 * l.fat_length) * 512 + 2 * 32, bad);
  OpenImage img(image, 0);
  EXPECT_EQ(FAT_init_rootdir(img.disk, &img.part), 2);
}

namespace {

struct NtfsField {
  size_t offset, width;
};
// Sector and cluster size, volume size, both tables' clusters, record and index block sizes.
const NtfsField kNtfsFields[] = {{11, 2}, {13, 1}, {40, 8}, {48, 8}, {56, 8}, {64, 1}, {68, 1}};

// The cluster size goes into both the file name and the -c option. The fixed size of 32 MiB
// matters to the rebuild test, which computes the last sector from it. -F is needed because the
// target is a plain file and not a block device.
std::string make_ntfs(const TempDir &dir, const char *cluster)
{
  const std::string image = dir.file(std::string("ntfs") + cluster + ".img");
  EXPECT_EQ(testsupport::run("/usr/bin/truncate -s 32M " + image + " && /usr/sbin/mkntfs -q -F -Q -c " + cluster +
                             " " + image + " >/dev/null 2>&1"),
            0);
  return image;
}

}  // namespace

TEST(NtfsRebuild, ZeroedBootSectorIsRebuiltAndNtfsfixAcceptsIt)
{
  REQUIRE_TOOL("/usr/sbin/mkntfs");
  REQUIRE_TOOL("/usr/bin/ntfsfix");
  // The cluster size changes how bytes 64 and 68 are written. A 1024-byte record is 1 cluster of
  // 1024 or 2 of 512, but in clusters of 4096 it is stored as -10, meaning 2 to the power 10
  // bytes. A 4096-byte index block is 1, 4 or 8 clusters.
  for (const char *cluster : {"4096", "1024", "512"}) {
    SCOPED_TRACE(cluster);
    TempDir dir;
    const std::string image = make_ntfs(dir, cluster);
    const std::vector<uint8_t> original = bytes_at(image, 0, 512);
    put_bytes(image, 0, std::vector<uint8_t>(512, 0));
    std::vector<uint8_t> rebuilt(512, 0);
    {
      OpenImage img(image);
      ASSERT_NE(img.disk, nullptr);
      ASSERT_EQ(ntfs_rebuild_boot_sector(img.disk, &img.part, rebuilt.data()), 0);
      EXPECT_EQ(rebuild_NTFS_BS(img.disk, &img.part, nullptr), 0);
      EXPECT_EQ(ntfs_write_boot_sector(img.disk, &img.part, rebuilt.data()), 0);
    }
    for (const NtfsField &f : kNtfsFields)
      EXPECT_EQ(memcmp(&rebuilt[f.offset], &original[f.offset], f.width), 0) << "field at " << f.offset;
    EXPECT_EQ(bytes_at(image, 0, 512), rebuilt);
    // NTFS keeps a copy of the boot sector in the last sector of the volume, here at byte 33554432
    // - 512 = 33553920.
    EXPECT_EQ(bytes_at(image, (32 << 20) - 512, 512), rebuilt);
    int status = 0;
    // With -n ntfsfix only reports and writes nothing, so the checks below see the image just as
    // the rebuild left it.
    const std::string fix = testsupport::run_output("/usr/bin/ntfsfix -n " + image + " 2>&1", &status);
    EXPECT_EQ(status, 0) << fix;
    OpenImage img(image, 0);
    EXPECT_EQ(check_NTFS(img.disk, &img.part), probe_result::match);
    EXPECT_EQ(repair_MFT(img.disk, &img.part), MFT_CHECK_MATCH);
  }
}

TEST(MftCheck, PlantedDifferenceIsReportedAndTheSoundCopyNamed)
{
  REQUIRE_TOOL("/usr/sbin/mkntfs");
  TempDir dir;
  const std::string pristine = make_ntfs(dir, "4096");
  // A copy is judged by the root it lists: besides "." and "..", one file.
  testsupport::write_file(dir.file("kept.txt"), std::string("kept\n"));
  must_run("/usr/sbin/ntfscp -q " + pristine + " " + dir.file("kept.txt") + " /kept.txt");
  const std::vector<uint8_t> boot = bytes_at(pristine, 0, 512);
  const fs_bytes b{boot.data(), boot.size()};
  // Bytes 48 and 56 hold the starting clusters of $MFT and its mirror. Multiplying by 4096 is
  // right only because the image was made with that cluster size.
  const uint64_t mft = fs_le64(b, 48) * 4096, mirror = fs_le64(b, 56) * 4096;
  // A sound record starts with FILE; BAAD is the mark NTFS itself uses for a record found damaged.
  const std::vector<uint8_t> wrecked = {'B', 'A', 'A', 'D'};
  // Records are 1024 bytes, so the offsets hit record 2 of the mirror, record 3 of the MFT and
  // record 1 of the MFT. The first two lose their signature, and the other copy must be named as
  // sound. The third changes a single byte outside the used part, so the copies differ while both
  // still work. An empty list of bytes leaves the image untouched.
  struct Case {
    uint64_t at;  // where the planted bytes go
    std::vector<uint8_t> bytes;
    int expected;
  } cases[] = {
      {0, {}, MFT_CHECK_MATCH},
      {mirror + 2 * 1024, wrecked, MFT_CHECK_MIRROR_BAD},
      {mft + 3 * 1024, wrecked, MFT_CHECK_MFT_BAD},
      {mft + 1024 + 900, {0x42}, MFT_CHECK_BOTH_OK},  // in the slack of the $MFTMirr record
      {0, std::vector<uint8_t>(512, 0), MFT_CHECK_NO_BOOT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    const std::string image = dir.file("copy.img");
    // Each case starts from a fresh copy, so damage from one does not carry over to the next.
    must_run("/usr/bin/cp " + pristine + " " + image);
    if (!c.bytes.empty())
      put_bytes(image, c.at, c.bytes);
    OpenImage img(image, 0);
    EXPECT_EQ(repair_MFT(img.disk, &img.part), c.expected);
  }
}

TEST(IoRedir, ReadsOfARedirectedRangeComeFromTheBuffer)
{
  SparseDisk mem(1 << 20);
  mem.put(0, testsupport::random_bytes(8192, 7));
  disk_desc *disk = mem.disk();
  // Kept to show that the first redirection replaces the disk's pread and that removing the last
  // one puts it back.
  const auto own_read = disk->pread;
  const std::vector<uint8_t> on_disk = mem.get(0, 8192);
  const std::vector<uint8_t> buffer(600, 0xAB);
  ASSERT_EQ(io_redir_add_redir(disk, 1000, 600, buffer.data()), 0);
  // Bytes 1500 to 1509 lie inside the range 1000 to 1599 added above, so the call must be refused
  // and leave that range working.
  EXPECT_EQ(io_redir_add_redir(disk, 1500, 10, buffer.data()), 1);  // overlaps
  ASSERT_EQ(io_redir_add_redir(disk, 4096, 512, buffer.data()), 0);
  std::vector<uint8_t> read(4096);
  // The read covers bytes 512 to 4607: plain, redirected, plain again, and redirected up to its
  // very end. One call therefore has to be put together from four pieces.
  ASSERT_EQ(disk->pread(disk, read.data(), 4096, 512), 4096);
  for (size_t i = 0; i < read.size(); i++) {
    const uint64_t at = 512 + i;
    const bool redirected = (at >= 1000 && at < 1600) || at >= 4096;
    ASSERT_EQ(read[i], redirected ? 0xAB : on_disk[at]) << at;
  }
  EXPECT_EQ(io_redir_del_redir(disk, 1000), 0);
  // The range at 4096 is still active, so the replaced pread must stay in place until that one is
  // removed too.
  EXPECT_NE(disk->pread, own_read);
  EXPECT_EQ(io_redir_del_redir(disk, 1000), 1);
  EXPECT_EQ(io_redir_del_redir(disk, 4096), 0);
  EXPECT_EQ(disk->pread, own_read);
  EXPECT_EQ(io_redir_del_redir(disk, 4096), 1);
  // The disk's own bytes never changed; only the answers to reads did.
  EXPECT_EQ(mem.get(1000, 600), std::vector<uint8_t>(on_disk.begin() + 1000, on_disk.begin() + 1600));
}

TEST(PartitionFiles, BackupLogRoundTripsPerDisk)
{
  TempDir dir;
  const std::string path = dir.file("backup.log");
  SparseDisk mem(64ULL << 20, get_arch_i386());
  SparseDisk other(64ULL << 20, get_arch_i386());
  char name[] = "/dev/first", other_name[] = "/dev/second";
  mem.disk()->device = name;
  other.disk()->device = other_name;
  struct Row {
    int status;
    unsigned int type;
    uint64_t start, sectors;
    int order;
  };
  // Each inner list is one save. The 4000000000 sectors of the second come to 2048000000000 bytes,
  // far more than 32 bits hold, so a size cut short on the way to the file or back would show.
  const std::vector<std::vector<Row>> saves = {
      {{STATUS_PRIM_BOOT, 0x0C, 2048, 16384, 1},
       {STATUS_EXT, 0x0F, 18432, 81920, 2},
       {STATUS_LOG, 0x83, 20480, 8192, 5},
       {STATUS_DELETED, 0x07, 40000, 100, 0}},  // not saved
      {{STATUS_PRIM, 0x83, 2048, 4000000000ULL, 1}},
  };
  // Both disks are saved to the same file in turn, so their entries alternate, and loading for the
  // first disk has to pick out its own.
  for (const auto &rows : saves) {
    part_list_node *list = nullptr;
    for (const Row &r : rows) {
      // The rows count sectors while new_part takes bytes, hence the factor 512 here and in the
      // comparison below.
      part_desc *part = new_part(get_arch_i386(), r.start * 512, r.sectors * 512, r.status);
      part->part_type_i386 = r.type;
      part->order = r.order;
      list = part_list_insert(list, part, 1, nullptr);
    }
    ASSERT_EQ(partition_save_path(path.c_str(), mem.disk(), list), 0);
    ASSERT_EQ(partition_save_path(path.c_str(), other.disk(), list), 0);
    part_list_free(list);
  }
  // Damaged lines are skipped, never read into a partition.
  FILE *f = fopen(path.c_str(), "a");
  // The first line's start is too large for 64 bits and the second has no number at all. The
  // heading is valid, so it still yields a third backup, one with an empty list.
  fprintf(f, "#1 /dev/first\n 1 : start=99999999999999999999, size=1, Id=83, P\n 2 : start=x\n");
  fclose(f);
  std::vector<partition_backup> backups = partition_load_path(path.c_str(), mem.disk());
  ASSERT_EQ(backups.size(), 3u);
  for (size_t i = 0; i < saves.size(); i++) {
    EXPECT_EQ(backups[i].description, "/dev/first");
    std::vector<Row> expected;
    for (const Row &r : saves[i])
      if (r.status != STATUS_DELETED)
        expected.push_back(r);
    // Fatal on purpose: the loop below uses k as an index into expected, which is in range only if
    // both lengths agree.
    ASSERT_EQ(list_length(backups[i].list), (int)expected.size());
    size_t k = 0;
    for (const part_list_node *node = backups[i].list; node != nullptr; node = node->next, k++) {
      const part_desc *p = node->part;
      EXPECT_EQ(p->status, expected[k].status);
      EXPECT_EQ(p->part_type_i386, expected[k].type);
      EXPECT_EQ(p->part_offset, expected[k].start * 512);
      EXPECT_EQ(p->part_size, expected[k].sectors * 512);
      EXPECT_EQ(p->order, expected[k].order);
    }
  }
  EXPECT_EQ(backups[2].list, nullptr);
  partition_backups_free(&backups);
  // The names are local arrays declared after the disks, so they go out of scope first; the
  // pointers are cleared before that happens.
  mem.disk()->device = nullptr;
  other.disk()->device = nullptr;
}

TEST(PartitionFiles, HeaderLogHoldsTheDescriptionAndTheFirst128KiB)
{
  TempDir dir;
  SparseDisk mem(64ULL << 20, get_arch_i386());
  const std::vector<uint8_t> data = testsupport::random_bytes(HEADER_DATA_SIZE, 3);
  // Placed at 1 MiB, where the partition starts, so the saved bytes match only if they are read
  // relative to the partition and not from the start of the disk.
  mem.put(1 << 20, data);
  part_desc *part = new_part(get_arch_i386(), 1 << 20, 8 << 20);
  part->part_type_i386 = 0x83;
  part->order = 1;
  const std::string path = dir.file("header.log");
  ASSERT_EQ(save_header_path(path.c_str(), mem.disk(), part), 0);
  // The second save must append: the size check below expects two full records, each a text block
  // followed by a data block.
  ASSERT_EQ(save_header_path(path.c_str(), mem.disk(), part), 0);
  free(part);
  const std::vector<uint8_t> log = testsupport::read_file(path);
  ASSERT_EQ(log.size(), 2u * (HEADER_TEXT_SIZE + HEADER_DATA_SIZE));
  // Built from a plain pointer, the string ends at the first zero byte and so covers only the text
  // at the start of the log.
  const std::string text(reinterpret_cast<const char *>(log.data()));
  EXPECT_NE(text.find(" 1 P Sys=83 "), std::string::npos) << text;
  EXPECT_EQ(std::vector<uint8_t>(log.begin() + HEADER_TEXT_SIZE, log.begin() + HEADER_TEXT_SIZE + HEADER_DATA_SIZE),
            data);
}
