/*
 * Tests the NTFS check, the recover step and the attribute walk, first on a volume made by mkntfs
 * and then on records laid out by hand. The first three tests share one image that ntfs_image()
 * creates on first use, and each opens it anew. They forge fields in copies of the boot sector
 * held in memory, so the shared image keeps its contents for the next test. The last test needs no
 * tool: it hands ntfs_get_attr single attributes together with the end of their buffer.
 */
#include <gtest/gtest.h>

#include "disk/kinds/fs_checks.h"
#include "disk/kinds/probe_util.h"
#include "tests/disk/fs_test_disk.h"

using testsupport::TempDir;

namespace {

// One mkntfs volume of 8 MiB, made once for the whole program.
const std::string &ntfs_image()
{
  static TempDir dir;
  static std::string path;
  // A failed run leaves the path empty, so callers must test for that, and the next call tries
  // again. The static directory keeps the image in place until the program ends.
  if (path.empty()) {
    const std::string image = dir.file("ntfs.img");
    if (testsupport::run("/usr/bin/truncate -s 8M " + image + " && /usr/sbin/mkntfs -F -Q -L MyVolume " + image +
                         " >/dev/null 2>&1") == 0)
      path = image;
  }
  return path;
}

}  // namespace

TEST(NtfsBoot, MkntfsVolumeWithItsLabel)
{
  REQUIRE_TOOL("/usr/sbin/mkntfs");
  ASSERT_FALSE(ntfs_image().empty());
  ImageDisk img(ntfs_image());
  ASSERT_NE(img.disk, nullptr);
  part_desc part = fresh_part(0, 8 << 20);
  ASSERT_EQ(check_NTFS(img.disk, &part), probe_result::match);
  EXPECT_EQ(part.upart_type, UP_NTFS);
  EXPECT_STREQ(part.info, "NTFS");
  EXPECT_STREQ(part.label, "MyVolume");

  // A partition smaller than the volume is refused.
  part_desc small = fresh_part(0, 4 << 20);
  EXPECT_EQ(check_NTFS(img.disk, &small), probe_result::no_match);
}

TEST(NtfsBoot, BackupInTheLastSectorLeadsToTheStart)
{
  REQUIRE_TOOL("/usr/sbin/mkntfs");
  ASSERT_FALSE(ntfs_image().empty());
  ImageDisk img(ntfs_image());
  ASSERT_NE(img.disk, nullptr);
  const std::vector<uint8_t> boot = read_at(img.disk, 0, 512);
  const uint64_t total = fs_le64(fs_view(boot.data(), boot.size()), 40);
  // The sector count in the boot sector leaves out the backup sector behind it, hence the one
  // added: a count of 16383 gives 16384 sectors, or 8 MiB.
  const uint64_t size = (total + 1) * 512;

  part_desc primary = fresh_part(0, 0);
  // With 0 as the last argument the sector is taken as the volume's first; with 1, as below, it
  // may be the backup, and the start is worked out backwards from it.
  ASSERT_EQ(recover_NTFS(img.disk, boot.data(), &primary, 0), probe_result::match);
  EXPECT_EQ(primary.part_size, size);
  EXPECT_EQ(primary.part_type_i386, 0x07u);
  EXPECT_EQ(primary.found_superblock_offset, 0u);

  const uint64_t x = size - 512;
  const std::vector<uint8_t> copy = read_at(img.disk, x, 512);
  part_desc found = fresh_part(x, 0);
  ASSERT_EQ(recover_NTFS(img.disk, copy.data(), &found, 1), probe_result::match);
  EXPECT_EQ(found.part_offset, 0u);
  EXPECT_EQ(found.found_superblock_offset, x);
  EXPECT_STREQ(found.info, "NTFS found using backup sector!");
  EXPECT_STREQ(found.label, "MyVolume");
  EXPECT_EQ(memcmp(found.part_type_gpt, GPT_BASIC_DATA, 16), 0);

  // Found too near the disk start for the volume to fit before it.
  part_desc early = fresh_part(x - 512, 0);
  // Taken as the last sector, this position would put the volume's start at -512.
  EXPECT_EQ(recover_NTFS(img.disk, copy.data(), &early, 1), probe_result::no_match);
}

TEST(NtfsBoot, ForgedFieldsAreRefusedOrOnlyWarned)
{
  REQUIRE_TOOL("/usr/sbin/mkntfs");
  ASSERT_FALSE(ntfs_image().empty());
  ImageDisk img(ntfs_image());
  ASSERT_NE(img.disk, nullptr);
  const std::vector<uint8_t> good = read_at(img.disk, 0, 512);
  // Each row overwrites one field of a good boot sector. Bytes are in disk order, so {0x00, 0x10}
  // is 4096. The record size at 64 is signed: 0x7F means 127 clusters, while 0x9C is -100 and
  // means 2^100 bytes. A match with an empty label means the sector was accepted but no name was
  // read; a null message leaves the log unchecked.
  const struct {
    const char *name;
    size_t offset;
    std::vector<uint8_t> bytes;
    probe_result result;
    const char *label;
    const char *message;
  } cases[] = {
      // A sector size other than the disk's only warns, unlike FAT.
      {"sector size", 11, {0x00, 0x10}, probe_result::match, "",
       "Warning: Incorrect number of bytes per sector 4096 (NTFS) != 512 (HD)\n"},
      {"cluster size", 13, {3}, probe_result::no_match, "", nullptr},
      {"reserved sectors", 14, {1}, probe_result::no_match, "", nullptr},
      {"no sectors", 40, {0, 0, 0, 0, 0, 0, 0, 0}, probe_result::no_match, "", nullptr},
      // Record sizes that would size a huge buffer or shift out of range.
      {"record of 127 clusters", 64, {0x7F}, probe_result::match, "", "Invalid MFT record size or NTFS sector size\n"},
      {"record of 2^100 bytes", 64, {0x9C}, probe_result::match, "", "Invalid MFT record size or NTFS sector size\n"},
      {"record of one 4 KiB cluster", 64, {0x01}, probe_result::match, "MyVolume", nullptr},
      {"MFT far away", 48, {0, 0, 0, 0, 0, 0, 0, 0x40}, probe_result::match, "", "NTFS: Can't read MFT\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> boot = good;
    memcpy(boot.data() + c.offset, c.bytes.data(), c.bytes.size());
    part_desc part = fresh_part(0, 0);
    // Must exist before recover runs, or the messages looked for below would be missed.
    DiskLog log(img.disk);
    ASSERT_EQ(recover_NTFS(img.disk, boot.data(), &part, 0), c.result);
    EXPECT_STREQ(part.label, c.label);
    if (c.message != nullptr) {
      EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
    }
  }
}

TEST(NtfsBoot, AttributeWalkStopsAtBrokenRecords)
{
  // A record with a volume name followed by one whose length field lies.
  std::vector<uint8_t> record(96, 0);
  // A resident volume name attribute (type 0x60) of 40 bytes: its value is 6 bytes long and starts
  // at 24, so it ends at 30, inside the attribute. The name is UTF-16, two bytes a letter.
  put_le32(record, 0, 0x60);
  put_le32(record, 4, 40);
  put_le32(record, 16, 6);
  put_le16(record, 20, 24);
  memcpy(record.data() + 24, "A\0B\0C\0", 6);
  MemDisk m(1 << 20);
  part_desc part = fresh_part();
  EXPECT_EQ(ntfs_get_attr(&m.disk, record.data(), 0x60, &part, record.data() + record.size(), nullptr), 1);
  EXPECT_STREQ(part.label, "ABC");

  const struct {
    const char *name;
    uint32_t length;
    uint32_t value_len;
  } cases[] = {
      {"length below a header", 8, 6},
      {"length not a multiple of 8", 41, 6},
      {"length and value past the record", 4096, 1000},
      {"value past the attribute", 40, 1000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from the good record each time, so only the two lengths can cause the refusal.
    std::vector<uint8_t> bad = record;
    put_le32(bad, 4, c.length);
    put_le32(bad, 16, c.value_len);
    part_desc other = fresh_part();
    DiskLog log(&m.disk, 2);
    EXPECT_EQ(ntfs_get_attr(&m.disk, bad.data(), 0x60, &other, bad.data() + bad.size(), nullptr), 0);
    EXPECT_STREQ(other.label, "");
  }

  // A non-resident data attribute answers the first cluster of its first run.
  std::vector<uint8_t> data(72, 0);
  put_le32(data, 0, 0x80);
  put_le32(data, 4, 72);
  data[8] = 1;
  put_le16(data, 32, 64);
  // The low digit of 0x21 gives one byte of length, the high digit two bytes of offset: 0x10
  // clusters from cluster 0x1234, low byte first. The zero ends the list.
  const uint8_t run[] = {0x21, 0x10, 0x34, 0x12, 0x00};
  memcpy(data.data() + 64, run, sizeof(run));
  EXPECT_EQ(ntfs_get_attr(&m.disk, data.data(), 0x80, &part, data.data() + data.size(), nullptr), 0x1234);
}
