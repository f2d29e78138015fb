/*
 * Exercises the FAT probes with boot sectors built in memory and with volumes formatted by
 * mkfs.fat. test_FAT judges a sector it is handed and returns 0 to accept it, check_FAT starts
 * from a partition whose place on the disk is known, and recover_FAT works out a partition's
 * offset, size and type from a sector that was found. All three report through the part_desc
 * passed in, so each call starts from a fresh one unless a test reuses it on purpose. The tests
 * cover the choice of FAT kind, refusals and their log text, size limits, labels and recovered
 * type ids.
 */
#include <gtest/gtest.h>

#include "disk/kinds/fs_checks.h"
#include "disk/kinds/probe_util.h"
#include "tests/disk/fs_test_disk.h"

using testsupport::TempDir;


TEST(FatBoot, ClusterCountBoundariesPickTheKind)
{
  // The kind follows from the cluster count alone: up to 4084 is FAT12, up to 65524 is FAT16, and
  // more is FAT32. Each pair of cases sits on either side of a limit, so an off-by-one in a
  // comparison shows up.
  const struct {
    FatLayout layout;
    int result;
    int kind;
  } cases[] = {
      {{4084, false, "A"}, 0, UP_FAT12},
      {{4085, false, "A"}, 0, UP_FAT16},
      {{65524, false, "A"}, 0, UP_FAT16},
      {{65525, true, "A"}, 0, UP_FAT32},
      // The FAT32 layout one cluster short is judged a FAT16 without a root directory.
      {{65524, true, "A"}, 1, UP_UNK},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.layout.clusters);
    MemDisk m(64ull << 20);
    const std::vector<uint8_t> boot = make_fat_boot(c.layout);
    m.put(0, boot);
    part_desc part = fresh_part(0, 0);
    EXPECT_EQ(test_FAT(&m.disk, boot.data(), &part), c.result);
    EXPECT_EQ(part.upart_type, c.kind);
    // The same sector through the check of a known partition of the volume's size.
    part_desc known = fresh_part(0, fat_total(boot) * 512);
    // check_FAT gets no buffer, so it depends on the sector having been put on the disk at offset
    // 0. The partition is exactly as large as the volume, so size is no ground for refusal.
    EXPECT_EQ(check_FAT(&m.disk, &known), c.result == 0 ? probe_result::match : probe_result::no_match);
  }
}

TEST(FatBoot, RefusalsAndTheirMessages)
{
  const FatLayout fat32{70000, true, "A"};
  const struct {
    const char *name;
    FatLayout layout;
    // Breaks one thing in an otherwise valid sector, so that the refusal can be tied to it. For
    // example, a FAT16 of 5000 clusters needs 5002 two-byte entries, or 20 sectors, and a FAT
    // length of 9 holds only 2304 entries.
    void (*damage)(std::vector<uint8_t> &);
    uint32_t disk_sector_size;
    const char *message;  // nullptr: refused silently
  } cases[] = {
      {"no end marker", {5000, false, "A"}, [](std::vector<uint8_t> &b) { b[510] = 0; }, 512, nullptr},
      {"three FATs", {5000, false, "A"}, [](std::vector<uint8_t> &b) { b[16] = 3; }, 512, nullptr},
      {"bad jump", {5000, false, "A"}, [](std::vector<uint8_t> &b) { b[2] = 0; }, 512,
       "check_FAT: Bad jump in FAT partition\n"},
      {"sector size of the disk", {5000, false, "A"}, [](std::vector<uint8_t> &) {}, 4096,
       "check_FAT: Incorrect number of bytes per sector 512 (FAT) != 4096 (HD)\n"},
      {"cluster size", {5000, false, "A"}, [](std::vector<uint8_t> &b) { b[13] = 3; }, 512,
       "check_FAT: Bad number of sectors per cluster\n"},
      {"media", {5000, false, "A"}, [](std::vector<uint8_t> &b) { b[21] = 0x12; }, 512,
       "check_FAT: Bad media descriptor (0x12!=0xf8)\n"},
      {"root entries", {5000, false, "A"}, [](std::vector<uint8_t> &b) { put_le16(b, 17, 500); }, 512,
       "check_FAT: Bad number of entries in root dir\n"},
      {"root cluster past the end", fat32,
       [](std::vector<uint8_t> &b) {
         const uint64_t fat_length = fs_le32(fs_view(b.data(), b.size()), 36);
         // Takes away the 32 reserved sectors and both FATs; what is left counts as clusters
         // because this layout has one sector in each.
         const uint64_t clusters = fat_total(b) - 32 - 2 * fat_length;
         // Valid numbers run from 2 to clusters + 1, so this is the first one past the end: 70002
         // for 70000 clusters.
         put_le32(b, 44, (uint32_t)(clusters + 2));
       },
       512, "Bad root_cluster\n"},
      {"FAT too short", {5000, false, "A"}, [](std::vector<uint8_t> &b) { put_le16(b, 22, 9); }, 512,
       "check_FAT: Incorrect number of sectors per FAT\n"},
      {"smaller than its metadata", {5000, false, "A"}, [](std::vector<uint8_t> &b) { put_le16(b, 19, 20); }, 512,
       nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    MemDisk m(64ull << 20, c.disk_sector_size);
    std::vector<uint8_t> boot = make_fat_boot(c.layout);
    c.damage(boot);
    part_desc part = fresh_part();
    // Has to exist before the probe runs in order to catch its messages.
    DiskLog log(&m.disk);
    EXPECT_EQ(test_FAT(&m.disk, boot.data(), &part), 1);
    // A message may have other text around it, but a silent refusal must leave the log completely
    // empty.
    if (c.message != nullptr)
      EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
    else
      EXPECT_EQ(log.text(), "");
  }
}

TEST(FatBoot, LargerThanThePartitionIsRefused)
{
  MemDisk m(64ull << 20);
  const std::vector<uint8_t> boot = make_fat_boot({5000, false, "A"});
  // One sector short of the volume is refused. Adding 512 bytes below makes the sizes equal, which
  // is accepted, so the limit is inclusive.
  part_desc part = fresh_part(0, (fat_total(boot) - 1) * 512);
  EXPECT_EQ(test_FAT(&m.disk, boot.data(), &part), 1);
  part.part_size += 512;
  EXPECT_EQ(test_FAT(&m.disk, boot.data(), &part), 0);
}

TEST(FatBoot, LabelsAreCleaned)
{
  // A space inside a label is kept, but a single forbidden character such as ? or | empties the
  // whole label instead of just being dropped.
  const struct {
    const char *label;
    const char *expected;
  } cases[] = {{"DATA", "DATA"}, {"MY DISK", "MY DISK"}, {"WHAT?", ""}, {"A|B", ""}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    MemDisk m(64ull << 20);
    const std::vector<uint8_t> boot = make_fat_boot({3000, false, c.label});
    m.put(0, boot);
    part_desc part = fresh_part();
    ASSERT_EQ(check_FAT(&m.disk, &part), probe_result::match);
    EXPECT_STREQ(part.info, "FAT12");
    EXPECT_STREQ(part.label, c.expected);
  }
}

TEST(FatBoot, RecoverGivesTypeIdsByLastCylinder)
{
  // Bytes in a cylinder of 255 heads and 63 sectors per track.
  const uint64_t cylinder = 255ull * 63 * 512;
  // `past` moves the volume one sector on, so that its last sector leaves
  // cylinder 1024 for cylinder 1025.
  const struct {
    FatLayout layout;
    bool past;
    int backup;
    // Past cylinder 1024, 0x06 becomes 0x0E and 0x0B becomes 0x0C, while the small FAT16 (0x04)
    // and FAT12 (0x01) keep their ids.
    uint32_t type;
    bool efi;
  } cases[] = {
      {{5000, false, "A"}, true, 0, 0x04, false},  // 16-bit sector count
      {{3000, false, "A"}, true, 0, 0x01, false},
      {{65000, false, "A"}, false, 0, 0x06, false},
      {{65000, false, "A"}, true, 0, 0x0E, false},
      {{70000, true, "DATA"}, false, 0, 0x0B, false},
      {{70000, true, "DATA"}, true, 0, 0x0C, false},
      {{70000, true, "EFI"}, false, 1, 0x0B, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.layout.clusters << " " << c.past);
    MemDisk m(2000 * cylinder);
    const std::vector<uint8_t> boot = make_fat_boot(c.layout);
    const uint64_t size = fat_total(boot) * 512;
    // Without the shift, the volume ends exactly where cylinder 1024, counted from 0, ends.
    const uint64_t start = 1025 * cylinder - size + (c.past ? 512 : 0);
    // A backup boot sector is found six sectors into the volume.
    part_desc part = fresh_part(start + (c.backup != 0 ? 3072 : 0), 0);
    // The partition goes in with size 0 and, for a backup, an offset 3072 bytes too far on; the
    // call must fill in the size and move the offset back to the volume's start.
    ASSERT_EQ(recover_FAT(&m.disk, boot.data(), &part, c.backup), probe_result::match);
    EXPECT_EQ(part.part_type_i386, c.type);
    EXPECT_EQ(part.part_offset, start);
    EXPECT_EQ(part.found_superblock_offset, c.backup != 0 ? 3072u : 0u);
    EXPECT_EQ(part.part_size, size);
    // The label EFI selects the EFI system GUID on GPT but leaves the MBR type at 0x0B.
    EXPECT_EQ(memcmp(part.part_type_gpt, c.efi ? GPT_EFI_SYSTEM : GPT_BASIC_DATA, 16), 0);
  }
}

TEST(FatBoot, RealVolumesFromMkfs)
{
  REQUIRE_TOOL("/usr/sbin/mkfs.fat");
  TempDir dir;
  const struct {
    const char *options;
    // The FAT32 volumes need -s 1: 40960 KiB is 81920 sectors, and two sectors per cluster would
    // leave fewer than the 65525 clusters FAT32 requires.
    unsigned int kib;
    int kind;
    const char *info;
    const char *label;
  } cases[] = {
      {"-F 12", 2048, UP_FAT12, "FAT12", "NO NAME"},
      {"-F 12 -n FLOPPY", 2048, UP_FAT12, "FAT12", "FLOPPY"},
      {"-F 16", 20480, UP_FAT16, "FAT16", "NO NAME"},
      {"-F 16 -n 'MY DATA'", 20480, UP_FAT16, "FAT16", "MY DATA"},
      {"-F 32 -s 1", 40960, UP_FAT32, "FAT32", "NO NAME"},
      {"-F 32 -s 1 -n EFI", 40960, UP_FAT32, "FAT32", "EFI"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.options);
    const std::string image = dir.file("fat.img");
    // Every case uses the same file name, and mkfs.fat -C will not create an image over an
    // existing file.
    std::remove(image.c_str());
    ASSERT_EQ(testsupport::run("/usr/sbin/mkfs.fat -C " + std::string(c.options) + " " + image + " " +
                               std::to_string(c.kib) + " >/dev/null"),
              0);
    ImageDisk img(image);
    ASSERT_NE(img.disk, nullptr);
    part_desc part = fresh_part(0, (uint64_t)c.kib * 1024);
    ASSERT_EQ(check_FAT(img.disk, &part), probe_result::match);
    EXPECT_EQ(part.upart_type, c.kind);
    EXPECT_STREQ(part.info, c.info);
    EXPECT_STREQ(part.label, c.label);

    unsigned char boot[512];
    ASSERT_EQ(img.disk->pread(img.disk, boot, 512, 0), 512);
    // Size 0 makes the later size check meaningful, since the value can come only from the boot
    // sector.
    part_desc found = fresh_part(0, 0);
    ASSERT_EQ(recover_FAT(img.disk, boot, &found, 0), probe_result::match);
    EXPECT_EQ(found.part_size, (uint64_t)c.kib * 1024);
    EXPECT_STREQ(found.label, c.label);
    // FAT12 and FAT16 volumes have no backup boot sector.
    if (c.kind == UP_FAT32) {
      // The copy in sector 6 leads back to the volume's start.
      ASSERT_EQ(img.disk->pread(img.disk, boot, 512, 3072), 512);
      part_desc backup = fresh_part(3072, 0);
      ASSERT_EQ(recover_FAT(img.disk, boot, &backup, 1), probe_result::match);
      EXPECT_EQ(backup.part_offset, 0u);
    }
  }
}
