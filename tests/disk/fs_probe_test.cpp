/*
 * Exercises file-system and RAID superblock recognition: real tools' images, an installed sample
 * image and hand-built superblocks go through the same routines, and the filled-in partition
 * description is compared field by field. Two paths recur: a check is given a partition's place
 * and reads the superblock itself, while a recover routine is handed superblock bytes and must
 * work out the volume's start and size. The hand-built cases damage or move a superblock to show
 * what is refused and what a refusal leaves behind. The last tests walk the table of kinds,
 * holding its order, its type numbers and its read-error answers steady for the partition tables
 * that rely on them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "disk/io/disk_log.h"
#include "disk/kinds/fs_checks.h"
#include "disk/tables/partition.h"
#include "disk/tables/partition_internal.h"
#include "disk/kinds/probe_util.h"
#include "tests/disk/fs_probe_builders.h"
#include "tests/disk/fs_test_disk.h"

using testsupport::TempDir;

namespace {

// An image made by a real tool in a fresh folder.
struct ToolImage {
  // The image lies inside this folder, so a ToolImage must stay in scope for as long as any disk
  // opened on its path is in use.
  TempDir dir;
  std::string path;
  // The image path is appended as the last word of the command, so a tool's options and any source
  // folder have to come first in it. The file is created at its full size beforehand because the
  // tools format an existing file. A failure here is only an EXPECT, since gtest's fatal
  // assertions cannot be used in a constructor; callers therefore still assert that the disk
  // opened.
  ToolImage(const std::string &size, const std::string &command)
  {
    path = dir.file("fs.img");
    // The && keeps the tool from running when truncate failed, and the redirection hides its
    // output, so a non-zero status is the only sign of trouble.
    EXPECT_EQ(testsupport::run("/usr/bin/truncate -s " + size + " " + path + " && " + command + " " + path +
                               " >/dev/null 2>&1"),
              0);
  }
};

}  // namespace

// For each ext generation the same image is examined three ways: by the partition check, by
// recovery from the primary superblock and by recovery from a backup. All three generations go
// through one kind, fs_kind_ext2, and are told apart by the type it sets.
TEST(Probes, RealExtVolumes)
{
  REQUIRE_TOOL("/usr/sbin/mke2fs");
  const struct {
    const char *type;
    int kind;
    const char *info;
  } cases[] = {
      {"ext2", UP_EXT2, "EXT2 Large file Sparse superblock"},
      {"ext3", UP_EXT3, "EXT3 Large file Sparse superblock"},
      {"ext4", UP_EXT4, "EXT4 Large file Sparse superblock"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    // The block size is forced to 1 KiB because the backup's place below depends on it: block 0 is
    // then outside the groups and each group has 8192 blocks, so group 1 begins at block 1 + 8192
    // = 8193. With -F, mke2fs accepts a plain file instead of a device.
    ToolImage image("16M", std::string("/usr/sbin/mke2fs -q -F -b 1024 -L lab -t ") + c.type);
    ImageDisk img(image.path);
    ASSERT_NE(img.disk, nullptr);
    part_desc part = fresh_part(0, 16 << 20);
    ASSERT_EQ(fs_kind_check(&fs_kind_ext2, img.disk, &part), probe_result::match);
    EXPECT_EQ(part.upart_type, c.kind);
    EXPECT_STREQ(part.info, c.info);
    EXPECT_STREQ(part.label, "lab");

    // The primary superblock lies 1024 bytes into the volume, whatever the block size.
    const std::vector<uint8_t> sb = read_at(img.disk, 1024, 1024);
    // A size of zero leaves recovery to supply the size from the superblock, which is what the
    // next expectations look at.
    part_desc found = fresh_part(0, 0);
    ASSERT_EQ(recover_EXT2(img.disk, sb.data(), &found), probe_result::match);
    EXPECT_EQ(found.part_size, 16u << 20);
    EXPECT_EQ(found.blocksize, 1024u);
    EXPECT_EQ(memcmp(found.part_uuid, sb.data() + 104, 16), 0);

    // The backup in group 1 (block 8193 of 1 KiB) leads back to the start.
    const std::vector<uint8_t> backup = read_at(img.disk, 8193 * 1024, 1024);
    // A candidate for a backup is placed at the superblock itself, unlike the primary, whose
    // candidate is the volume's start 1024 bytes earlier. Recovery has to subtract the group's
    // distance to come back to offset 0.
    part_desc from_backup = fresh_part(8193 * 1024, 0);
    ASSERT_EQ(recover_EXT2(img.disk, backup.data(), &from_backup), probe_result::match);
    EXPECT_EQ(from_backup.part_offset, 0u);
    EXPECT_EQ(from_backup.found_superblock_offset, 8193u * 1024);
    EXPECT_NE(std::string(from_backup.info).find(" Backup superblock"), std::string::npos);
  }
}

TEST(Probes, RealSwapAndExfat)
{
  REQUIRE_TOOL("/usr/sbin/mkswap");
  {
    ToolImage image("8M", "/usr/sbin/mkswap -L sw");
    ImageDisk img(image.path);
    ASSERT_NE(img.disk, nullptr);
    part_desc part = fresh_part(0, 8 << 20);
    ASSERT_EQ(fs_kind_check(&fs_kind_swap, img.disk, &part), probe_result::match);
    EXPECT_EQ(part.upart_type, UP_LINSWAP2);
    EXPECT_STREQ(part.info, "SWAP2 version 1");
    const std::vector<uint8_t> page = read_at(img.disk, 0, 4096);
    part_desc found = fresh_part(0, 0);
    ASSERT_EQ(recover_Linux_SWAP(img.disk, page.data(), &found), probe_result::match);
    // mkswap records the number of the last page. 8 MiB is 2048 pages of 4 KiB, so the last is
    // 2047, and recovery gives one page less than that number: 2046 pages.
    EXPECT_EQ(found.part_size, (2048u - 2) * 4096);
    EXPECT_EQ(memcmp(found.part_type_gpt, GPT_LINUX_SWAP, 16), 0);
  }
  // The exFAT tool is looked for only here and its absence simply ends the test, so the swap
  // results above still count on a machine without it.
  if (!testsupport::have_tool("/usr/sbin/mkfs.exfat"))
    return;
  ToolImage image("8M", "/usr/sbin/mkfs.exfat -L exlab");
  ImageDisk img(image.path);
  ASSERT_NE(img.disk, nullptr);
  part_desc part = fresh_part(0, 8 << 20);
  ASSERT_EQ(fs_kind_check(&fs_kind_exfat, img.disk, &part), probe_result::match);
  EXPECT_EQ(part.upart_type, UP_EXFAT);
  EXPECT_STREQ(part.info, "EXFAT");
  const std::vector<uint8_t> boot = read_at(img.disk, 0, 512);
  part_desc found = fresh_part(0, 0);
  ASSERT_EQ(recover_EXFAT(img.disk, boot.data(), &found), probe_result::match);
  EXPECT_EQ(found.part_size, 8u << 20);
  EXPECT_EQ(found.part_type_i386, 0x07u);
}

// Volumes as the tools write them: labels kept outside the superblock's
// fixed fields, pages larger than 4 KiB, a superblock with no padding before
// it. The check of the partition and the search's step at its start agree.
TEST(Probes, ToolMadeLabelsPagesAndPlaces)
{
  REQUIRE_TOOL("/usr/sbin/mkswap");
  REQUIRE_TOOL("/usr/sbin/mkfs.exfat");
  REQUIRE_TOOL("/usr/sbin/mkfs.cramfs");
  TempDir tree;
  testsupport::write_file(tree.file("a.txt"), std::string("cramfs content\n"));
  const std::string cramfs = "/usr/sbin/mkfs.cramfs -n crlab " + tree.path();
  // With -p, mkfs.cramfs leaves 512 bytes free before the superblock, so this image has it at 512
  // and the one above has it at 0. Together they exercise both steps of the search below.
  const std::string cramfs_padded = "/usr/sbin/mkfs.cramfs -p -n crlab " + tree.path();
  // The rows borrow their command text from the two strings above, which must outlive the table.
  // The swap sizes follow the page size: 8 MiB is 512 pages of 16 KiB or 128 pages of 64 KiB, and
  // two pages are taken off each time. Both cramfs images occupy a single 4 KiB page, although the
  // file around them is 8 MiB.
  const struct {
    const char *command;
    const fs_kind *kind;
    int type;
    const char *label;
    uint64_t size;  // what the search's step gives
  } cases[] = {
      {"/usr/sbin/mkswap -L sw4", &fs_kind_swap, UP_LINSWAP2, "sw4", (2048 - 2) * 4096ull},
      {"/usr/sbin/mkswap -p 16384 -L sw16", &fs_kind_swap, UP_LINSWAP2, "sw16", (512 - 2) * 16384ull},
      {"/usr/sbin/mkswap -p 65536 -L sw64", &fs_kind_swap, UP_LINSWAP2, "sw64", (128 - 2) * 65536ull},
      {"/usr/sbin/mkfs.exfat -L exlab", &fs_kind_exfat, UP_EXFAT, "exlab", 8u << 20},
      {"/usr/sbin/mkfs.exfat", &fs_kind_exfat, UP_EXFAT, "", 8u << 20},
      {cramfs.c_str(), &fs_kind_cramfs, UP_CRAMFS, "crlab", 4096},
      {cramfs_padded.c_str(), &fs_kind_cramfs, UP_CRAMFS, "crlab", 4096},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.command);
    ToolImage image("8M", c.command);
    ImageDisk img(image.path);
    ASSERT_NE(img.disk, nullptr);
    part_desc part = fresh_part(0, 8 << 20);
    ASSERT_EQ(fs_kind_check(c.kind, img.disk, &part), probe_result::match);
    EXPECT_EQ(part.upart_type, c.type);
    EXPECT_STREQ(part.label, c.label);

    // The search reads 4 KiB at each candidate start and asks the kinds
    // whose superblock lies at 0 or 512 in it.
    const std::vector<uint8_t> start = read_at(img.disk, 0, 4096);
    part_desc found = fresh_part(0, 0);
    const probe_result at_zero = fs_kind_recover_first(0, img.disk, fs_view(start.data(), 4096), &found);
    // A refused probe may already have written to the description, as the kind left behind in the
    // refused-field cases shows, so the second step starts from a new one. The view at 512 is
    // shortened to 4096 - 512 = 3584 bytes so that it ends with the buffer. Only the padded cramfs
    // image should need this step.
    if (at_zero != probe_result::match) {
      found = fresh_part(0, 0);
      ASSERT_EQ(fs_kind_recover_first(512, img.disk, fs_view(start.data() + 512, 3584), &found),
                probe_result::match);
    }
    EXPECT_EQ(found.upart_type, c.type);
    EXPECT_EQ(found.part_offset, 0u);
    EXPECT_EQ(found.part_size, c.size);
    EXPECT_STREQ(found.label, c.label);
  }
}

// The search runs every kind's test over every sector it reads: an XFS or
// JFS superblock is told by the fields that make it a file system, not by its
// magic alone.
TEST(Probes, XfsAndJfsSuperblockFieldsBeyondTheirMagic)
{
  REQUIRE_TOOL("/usr/sbin/mkfs.xfs");
  // Current mkfs.xfs refuses to make volumes below 300 MiB, so a smaller image would fail before
  // anything was probed.
  ToolImage image("300M", "/usr/sbin/mkfs.xfs -q -K -L xlab");
  ImageDisk img(image.path);
  ASSERT_NE(img.disk, nullptr);
  part_desc part = fresh_part(0, 300 << 20);
  ASSERT_EQ(fs_kind_check(&fs_kind_xfs, img.disk, &part), probe_result::match);
  EXPECT_STREQ(part.label, "xlab");
  const std::vector<uint8_t> sb = read_at(img.disk, 0, 512);

  // This block has the magic and a plausible low byte of the big-endian version word at 100, with
  // every other field zero. It must be refused on those zero fields, not on its version.
  std::vector<uint8_t> magic_alone(512, 0);
  memcpy(magic_alone.data(), "XFSB", 4);
  magic_alone[101] = 0x04;
  // Each row spoils the real superblock in one respect. Where a size has its logarithm stored
  // beside it, the range rows change both, such as 1 << 17 with 17 or 256 with 8, so that the pair
  // still agrees and only the range can refuse it. The rows about disagreement change the
  // logarithm alone. A hundred groups of the volume's own group size would end far past its last
  // block, leaving the last group empty, and 101 is a percentage of space for inodes.
  const struct {
    const char *name;
    void (*change)(std::vector<uint8_t> &);
  } refused[] = {
      {"block size not a power of two", [](std::vector<uint8_t> &b) { put_be32(b, 4, 4096 + 512); }},
      {"block size past 64 KiB", [](std::vector<uint8_t> &b) { put_be32(b, 4, 1u << 17); b[120] = 17; }},
      {"block size and its logarithm disagree", [](std::vector<uint8_t> &b) { b[120] = 13; }},
      {"sector size below 512", [](std::vector<uint8_t> &b) { put_be16(b, 102, 256); b[121] = 8; }},
      {"sector size and its logarithm disagree", [](std::vector<uint8_t> &b) { b[121] = 10; }},
      {"inode size below 256", [](std::vector<uint8_t> &b) { put_be16(b, 104, 128); b[122] = 7; }},
      {"inodes per block inconsistent", [](std::vector<uint8_t> &b) { b[123] = 4; }},
      {"no allocation group", [](std::vector<uint8_t> &b) { put_be32(b, 88, 0); }},
      {"more blocks than the groups hold", [](std::vector<uint8_t> &b) { put_be32(b, 84, 1000); }},
      {"last group empty", [](std::vector<uint8_t> &b) { put_be32(b, 88, 100); }},
      {"no blocks", [](std::vector<uint8_t> &b) { put_be64(b, 8, 0); }},
      {"no real-time extent size", [](std::vector<uint8_t> &b) { put_be32(b, 80, 0); }},
      {"inodes over all the space", [](std::vector<uint8_t> &b) { b[127] = 101; }},
  };
  // The untouched superblock has to match first; otherwise the refusals below would prove nothing
  // about the changed fields.
  part_desc found = fresh_part(0, 0);
  ASSERT_EQ(recover_xfs(img.disk, sb.data(), &found), probe_result::match);
  // The expected size is computed from the image itself, block size at byte 4 times block count at
  // byte 8, so it does not depend on the defaults mkfs.xfs picks.
  EXPECT_EQ(found.part_size, (uint64_t)fs_be32(fs_view(sb.data(), 512), 4) * fs_be64(fs_view(sb.data(), 512), 8));
  found = fresh_part(0, 0);
  EXPECT_EQ(recover_xfs(img.disk, magic_alone.data(), &found), probe_result::no_match);
  for (const auto &c : refused) {
    SCOPED_TRACE(c.name);
    // Every row works on its own copy, so one row's damage cannot be the reason another is
    // refused.
    std::vector<uint8_t> bad = sb;
    c.change(bad);
    found = fresh_part(0, 0);
    EXPECT_EQ(recover_xfs(img.disk, bad.data(), &found), probe_result::no_match);
  }

  REQUIRE_TOOL("/usr/sbin/mkfs.jfs");
  ToolImage jfs_image("16M", "/usr/sbin/mkfs.jfs -q -L jlab");
  ImageDisk jfs(jfs_image.path);
  ASSERT_NE(jfs.disk, nullptr);
  part = fresh_part(0, 16 << 20);
  ASSERT_EQ(fs_kind_check(&fs_kind_jfs, jfs.disk, &part), probe_result::match);
  EXPECT_STREQ(part.label, "jlab");
  // The JFS superblock starts 32 KiB into the volume, which is also the position passed to the
  // search's step below.
  const std::vector<uint8_t> jsb = read_at(jfs.disk, 32768, 512);
  // With 4 KiB blocks and 512-byte physical blocks, the logarithms are 12 and 9 and the factor
  // between them is 3, so the 13, the 1024 and the 4 each contradict a neighbour. The row with
  // logarithm 40 sets the block size to 0, the value a 32-bit shift that lost its bit could give;
  // the logarithm must therefore be limited before it is used as a shift.
  const struct {
    const char *name;
    void (*change)(std::vector<uint8_t> &);
  } jfs_refused[] = {
      {"block size and its logarithm disagree", [](std::vector<uint8_t> &b) { put_le16(b, 20, 13); }},
      {"physical block and its logarithm disagree", [](std::vector<uint8_t> &b) { put_le32(b, 24, 1024); }},
      {"blocks per block inconsistent", [](std::vector<uint8_t> &b) { put_le16(b, 22, 4); }},
      {"logarithm past 31", [](std::vector<uint8_t> &b) { put_le16(b, 20, 40); put_le32(b, 16, 0); }},
      {"magic alone", [](std::vector<uint8_t> &b) { std::fill(b.begin() + 4, b.end(), 0); }},
  };
  for (const auto &c : jfs_refused) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = jsb;
    c.change(bad);
    found = fresh_part(0, 0);
    // This asks for any kind whose superblock lies at 32768, not JFS alone, so the damaged block
    // must not be claimed by another kind either.
    EXPECT_EQ(fs_kind_recover_first(32768, jfs.disk, fs_view(bad.data(), bad.size()), &found),
              probe_result::no_match);
  }
}

// Two partitions of one disk probed at once from two threads, as a preview
// may be while a scan runs: trying every kind keeps its refusals off the
// disk's log without silencing what the other thread says meanwhile.
TEST(Probes, TwoThreadsProbingOneDiskKeepItsLog)
{
  const uint64_t ext2_start = 1 << 20;
  // The two volumes do not overlap: the XFS partition takes the first MiB, and the ext2 one starts
  // at 1 MiB with 2048 blocks of 1 KiB, ending at 3 MiB of the 4 MiB disk.
  MemDisk m(4 << 20);
  m.put(0, make_xfs());
  m.put(ext2_start + 1024, make_ext2_sb(2048, 1024, 0));
  // Both threads may deliver lines to the one sink at the same moment, so the vector is changed
  // only under the lock. It is read without the lock further down, which is allowed only because
  // both threads have been joined by then.
  struct heard_lines {
    std::mutex lock;
    std::vector<std::string> lines;
  } heard;
  // The sink holds a plain function pointer, so the lambda can capture nothing and reaches the
  // collected lines through the user pointer. The disk keeps only the address of the sink; sink
  // and lines must therefore outlive both threads.
  const message_sink sink = {[](void *user, uint32_t, const char *text) {
                               heard_lines *h = static_cast<heard_lines *>(user);
                               std::lock_guard<std::mutex> hold(h->lock);
                               h->lines.push_back(text);
                             },
                             &heard};
  m.disk.messages.log = &sink;
  m.disk.messages.verbose = 1;

  const int rounds = 50;
  // Each round probes and then logs a line of its own. If silencing the refusals were shared by
  // the whole disk, a line written here could vanish while the other thread was in the middle of
  // its probe.
  auto probe = [&](uint64_t start, uint64_t size, int expected, const char *name) {
    for (int i = 0; i < rounds; i++) {
      part_desc part = fresh_part(start, size);
      const fs_kind *kind = fs_kind_probe(&m.disk, &part);
      EXPECT_TRUE(kind != nullptr && part.upart_type == expected) << name;
      disk_error(&m.disk, "%s %d\n", name, i);
    }
  };
  std::thread xfs(probe, 0, ext2_start, UP_XFS4, "xfs");
  std::thread ext2(probe, ext2_start, 2048 * 1024, UP_EXT2, "ext2");
  xfs.join();
  ext2.join();
  for (const char *name : {"xfs", "ext2"}) {
    for (int i = 0; i < rounds; i++) {
      const std::string line = std::string(name) + " " + std::to_string(i) + "\n";
      EXPECT_EQ(std::count(heard.lines.begin(), heard.lines.end(), line), 1) << line;
    }
  }
  // Each of the 2 * 50 lines was just found exactly once, so a total of 100 leaves no room for a
  // refusal that slipped into the log.
  EXPECT_EQ(heard.lines.size(), 2u * rounds);
}

TEST(Probes, ForensicsSampleWithFourPartitions)
{
  const std::string path = testsupport::forensics_sample("multiple");
  if (path.empty())
    GTEST_SKIP() << "forensics-samples-multiple is not installed";
  ImageDisk img(path);
  ASSERT_NE(img.disk, nullptr);
  const uint64_t s = 512;

  // The sample's partitions follow each other without gaps, in 512-byte sectors: 2048 + 225280 =
  // 227328 is where ext4 starts, 227328 + 81920 = 309248 is exFAT, and 309248 + 81920 = 391168 is
  // NTFS.
  part_desc btrfs = fresh_part(2048 * s, 225280 * s);
  // Any answer but a match will do here; the point is that neither the ext2 nor the NTFS check
  // claims the btrfs volume.
  EXPECT_NE(fs_kind_check(&fs_kind_ext2, img.disk, &btrfs), probe_result::match);
  EXPECT_NE(check_NTFS(img.disk, &btrfs), probe_result::match);

  // The sample's ext4 volume claims 142336 blocks of 1 KiB, more than its
  // 40 MiB partition: the test of the superblock says so, the check of the
  // partition still names it, as the search's probe, which finds it with its
  // own size.
  const uint64_t ext4_offset = 227328 * s;
  std::vector<uint8_t> buffer = read_at(img.disk, ext4_offset + 1024, 1024);
  part_desc ext4 = fresh_part(ext4_offset, 81920 * s);
  EXPECT_EQ(test_EXT2(img.disk, buffer.data(), &ext4), probe_result::no_match);
  ASSERT_EQ(fs_kind_check(&fs_kind_ext2, img.disk, &ext4), probe_result::match);
  EXPECT_EQ(ext4.upart_type, UP_EXT4);
  EXPECT_EQ(ext4.part_size, 81920 * s);
  // With the size left at zero there is no partition to compare the volume with, so the block
  // count that was refused above is accepted here and gives 142336 KiB, or 139 MiB.
  part_desc found = fresh_part(ext4_offset, 0);
  ASSERT_EQ(recover_EXT2(img.disk, buffer.data(), &found), probe_result::match);
  EXPECT_EQ(found.upart_type, UP_EXT4);
  EXPECT_EQ(found.part_offset, ext4_offset);
  EXPECT_EQ(found.part_size, 142336u * 1024);

  part_desc exfat = fresh_part(309248 * s, 81920 * s);
  ASSERT_EQ(fs_kind_check(&fs_kind_exfat, img.disk, &exfat), probe_result::match);
  EXPECT_STREQ(exfat.info, "EXFAT");
  buffer = read_at(img.disk, exfat.part_offset, 512);
  found = fresh_part(exfat.part_offset, 0);
  ASSERT_EQ(recover_EXFAT(img.disk, buffer.data(), &found), probe_result::match);
  EXPECT_EQ(found.part_offset, exfat.part_offset);
  EXPECT_EQ(found.part_size, 202752u * 512);  // its own length, larger than its partition too

  part_desc ntfs = fresh_part(391168 * s, 120832 * s);
  ASSERT_EQ(check_NTFS(img.disk, &ntfs), probe_result::match);
  EXPECT_STREQ(ntfs.info, "NTFS");
  buffer = read_at(img.disk, ntfs.part_offset, 512);
  found = fresh_part(ntfs.part_offset, 0);
  ASSERT_EQ(recover_NTFS(img.disk, buffer.data(), &found, 0), probe_result::match);
  EXPECT_EQ(found.part_size, ntfs.part_size);
}

// Starts from one good superblock of 8192 blocks of 1 KiB and changes a field or the partition
// size per row, covering both the reasons for refusal and the feature bits that separate ext2,
// ext3 and ext4.
TEST(Probes, Ext2ReasonsAndKinds)
{
  // A free-block count of 8192 equals the total, so equality is already too many. Block size 3 is
  // a shift, 1024 << 3 = 8192 bytes. The partition of 8191 KiB is one block too small, while a
  // size of 0 in the other rows means no limit. The journal bit makes a volume ext3, and the
  // extents bit on top of it is not enough for ext4; the huge-file or flex-group bits are.
  const struct {
    const char *name;
    void (*change)(std::vector<uint8_t> &);
    uint64_t part_size;
    probe_result result;
    int kind;
  } cases[] = {
      {"plain", [](std::vector<uint8_t> &) {}, 0, probe_result::match, UP_EXT2},
      {"magic", [](std::vector<uint8_t> &b) { b[56] = 0; }, 0, probe_result::no_match, UP_UNK},
      {"free blocks", [](std::vector<uint8_t> &b) { put_le32(b, 12, 8192); }, 0, probe_result::no_match, UP_UNK},
      {"free inodes", [](std::vector<uint8_t> &b) { put_le32(b, 16, 2048); }, 0, probe_result::no_match, UP_UNK},
      {"errors", [](std::vector<uint8_t> &b) { put_le16(b, 60, 4); }, 0, probe_result::no_match, UP_UNK},
      {"state", [](std::vector<uint8_t> &b) { put_le16(b, 58, 4); }, 0, probe_result::no_match, UP_UNK},
      {"block size", [](std::vector<uint8_t> &b) { put_le32(b, 24, 3); }, 0, probe_result::no_match, UP_UNK},
      {"larger than the partition", [](std::vector<uint8_t> &) {}, 8191 * 1024, probe_result::no_match, UP_UNK},
      {"journal", [](std::vector<uint8_t> &b) { put_le32(b, 92, 0x04); }, 0, probe_result::match, UP_EXT3},
      {"extents alone", [](std::vector<uint8_t> &b) { put_le32(b, 92, 0x04); put_le32(b, 96, 0x40); }, 0, probe_result::match,
       UP_EXT3},
      {"huge file", [](std::vector<uint8_t> &b) { put_le32(b, 100, 0x08); }, 0, probe_result::match, UP_EXT4},
      {"flex groups", [](std::vector<uint8_t> &b) { put_le32(b, 96, 0x200 | 0x100); }, 0, probe_result::match, UP_EXT4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> sb = make_ext2_sb(8192, 1024, 0);
    c.change(sb);
    part_desc part = fresh_part(0, c.part_size);
    // No disk is passed, so the test must decide from the superblock and the description alone,
    // refusals included. The kind is expected to stay unknown on every refusal.
    EXPECT_EQ(test_EXT2(nullptr, sb.data(), &part), c.result);
    EXPECT_EQ(part.upart_type, c.kind);
  }
}

// Recovers a volume from a backup deep inside it. Nothing is ever written to the disk: the
// handed-over bytes and the place they were found are enough to give the start, the size and the
// repair hint.
TEST(Probes, Ext3BackupInGroupThree)
{
  MemDisk m(4ull << 30);
  // 4 KiB blocks, 32768 per group, first data block 0: group 3 starts at block 98304.
  std::vector<uint8_t> sb = make_ext2_sb(262144, 4096, 3);
  put_le32(sb, 92, 0x04);
  const uint64_t start = 100ull << 20;
  // The backup is 98304 * 4096 bytes, or 384 MiB, into the volume. The volume starts at 100 MiB,
  // so the candidate sits at 484 MiB and recovery has to take the 384 MiB off again.
  const uint64_t x = start + 98304ull * 4096;
  part_desc part = fresh_part(x, 0);
  DiskLog log(&m.disk);
  ASSERT_EQ(recover_EXT2(&m.disk, sb.data(), &part), probe_result::match);
  EXPECT_EQ(part.part_offset, start);
  // This offset counts from the start of the volume, not of the disk: 384 MiB rather than 484 MiB.
  EXPECT_EQ(part.found_superblock_offset, 98304ull * 4096);
  EXPECT_EQ(part.part_size, 262144ull * 4096);
  EXPECT_EQ(part.upart_type, UP_EXT3);
  EXPECT_NE(log.text().find("recover_EXT2: \"e2fsck -b 98304 -B 4096 device\" may be needed\n"), std::string::npos);

  // Found nearer the disk start than the backup's own distance from the volume start.
  part_desc early = fresh_part(98304ull * 4096 - 4096, 0);
  EXPECT_EQ(recover_EXT2(&m.disk, sb.data(), &early), probe_result::no_match);
}

// Runs every hand-built superblock through check, recovery, the lookup from type to kind and the
// whole-disk search, and expects the same kind from each. A new ProbeCase is covered by all of
// these without further code.
TEST(Probes, OneSuperblockPerKind)
{
  const uint64_t p = 1 << 20;
  for (const ProbeCase &c : probe_cases()) {
    SCOPED_TRACE(c.name);
    MemDisk m(64ull << 20);
    const std::vector<uint8_t> sb = c.build();
    m.put(p + c.position, sb);
    part_desc part = fresh_part(p, 0);
    ASSERT_EQ(fs_kind_check(c.entry, &m.disk, &part), probe_result::match);
    EXPECT_EQ(part.upart_type, c.kind);
    EXPECT_STREQ(part.info, c.info);
    EXPECT_STREQ(part.label, c.label);

    part_desc found = fresh_part(p, 0);
    ASSERT_EQ(c.recover(&m.disk, sb.data(), &found), probe_result::match);
    EXPECT_EQ(found.upart_type, c.kind);
    EXPECT_EQ(found.part_size, c.size);
    EXPECT_EQ(found.part_type_i386, c.type_i386);

    // Nothing of the kind one sector off its place (cramfs is looked for
    // at the start as well as 512 bytes in, so one sector after it).
    part_desc moved = fresh_part(c.entry == &fs_kind_cramfs ? p - 512 : p + 512, 0);
    EXPECT_EQ(fs_kind_check(c.entry, &m.disk, &moved), probe_result::no_match);

    // The "None" table finds the check by the kind the test gave, and the
    // lost-partition probes find the superblock through the same table.
    EXPECT_EQ(fs_kind_of_type(c.kind), c.entry);
    // The whole-disk search starts from offset 0 with no size, so the superblock goes onto a
    // second disk as if the volume began with the disk.
    MemDisk whole(64ull << 20);
    whole.put(c.position, sb);
    part_desc searched = fresh_part(0, 0);
    none_find_file_system(&whole.disk, &searched);
    EXPECT_EQ(searched.upart_type, c.kind);
    EXPECT_EQ(searched.part_offset, 0u);
    EXPECT_EQ(searched.part_size, c.size);
  }
}

TEST(Probes, RefusedFields)
{
  // Each builder makes a good superblock and spoils it. Some rows need a second write to isolate
  // the reason: the ReiserFS volume of 99 blocks also has its free count set to 0, so that it is
  // not refused for having more free blocks than blocks.
  const struct {
    const char *name;
    std::vector<uint8_t> (*build)();
    fs_test_fn test;
    int kind_left;  // a test sets the kind once its magic matched
  } cases[] = {
      {"BeFS block shift 40", [] { auto b = make_befs(); put_le32(b, 44, 40); return b; }, test_BeFS, UP_BEOS},
      {"SysV4 type 0", [] { auto b = make_sysv4(false); put_le32(b, 508, 0); return b; }, test_sysv4, UP_SYSV4},
      {"SysV4 type 40", [] { auto b = make_sysv4(false); put_le32(b, 508, 40); return b; }, test_sysv4, UP_SYSV4},
      {"ReiserFS 3.6 with 1 KiB blocks", [] { auto b = make_rfs("ReIsEr2Fs", 1); put_le16(b, 44, 1024); return b; },
       test_rfs, UP_RFS2},
      {"ReiserFS with 99 blocks", [] { auto b = make_rfs("ReIsEr2Fs", 1); put_le32(b, 0, 99); put_le32(b, 4, 0);
         return b; }, test_rfs, UP_RFS2},
      {"ReiserFS odd object id", [] { auto b = make_rfs("ReIsErFs", 1); put_le16(b, 46, 1001); return b; }, test_rfs,
       UP_RFS},
      {"Reiser4 with 8 KiB blocks", [] { auto b = make_reiser4(); put_le16(b, 18, 8192); return b; }, test_rfs,
       UP_RFS4},
      {"HFS+ with more free blocks", [] { auto b = make_hfsp(0x482B, 4); put_be32(b, 48, 100000); return b; },
       test_HFSP, UP_HFSP},
      {"HFS+ block size 1000", [] { auto b = make_hfsp(0x482B, 4); put_be32(b, 40, 1000); return b; }, test_HFSP,
       UP_HFSP},
      {"UFS fragment of 8 KiB", [] { auto b = make_ufs(true, false, "x"); put_le32(b, 52, 8192); return b; },
       test_ufs, UP_UFS2},
      {"LVM extent size 8", [] { auto b = make_lvm(); put_le32(b, 452, 8); return b; }, test_LVM, UP_UNK},
      {"LVM volume-group name of 65", [] { auto b = make_lvm(); memset(b.data() + 172, 'v', 100); return b; },
       test_LVM, UP_UNK},
      {"LVM2 header offset 404", [] { auto b = make_lvm2(); put_le32(b, 20, 404); return b; }, test_LVM2, UP_UNK},
      {"swap 2 without pages", [] { auto b = make_swap2(100); put_le32(b, 1028, 0); return b; }, test_Linux_SWAP,
       UP_UNK},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> sb = c.build();
    part_desc part = fresh_part(0, 0);
    EXPECT_EQ(c.test(nullptr, sb.data(), &part), probe_result::no_match);
    // The kind is compared after a refusal as well, because some tests set it before their field
    // checks and others, such as LVM and swap, only once everything has passed. Callers must look
    // at the result, not at the kind, to know whether there was a match.
    EXPECT_EQ(part.upart_type, c.kind_left);
  }
}

TEST(Probes, SwapSizes)
{
  MemDisk m(1 << 20);
  // The last page is 262143, so the size is 262142 pages, nearly 1 GiB on a disk of 1 MiB:
  // recovery does not hold the size against the medium.
  std::vector<uint8_t> v2 = make_swap2(262143);
  part_desc part = fresh_part();
  ASSERT_EQ(recover_Linux_SWAP(&m.disk, v2.data(), &part), probe_result::match);
  EXPECT_EQ(part.part_size, 262142ull * 4096);

  // A version 1 area has no page count. Its first page is a bitmap of usable pages that runs up to
  // the signature in the last 10 bytes, 4096 - 10 = 4086.
  std::vector<uint8_t> v1(4096, 0);
  put_text(v1, 4086, "SWAP-SPACE");
  // Bit 0 stays clear because page 0 holds the bitmap itself; the other seven bits mark pages 1 to
  // 7 as usable.
  v1[0] = 0xFE;
  v1[9] = 0x05;  // highest bit: page 9 * 8 + 2
  part = fresh_part();
  ASSERT_EQ(recover_Linux_SWAP(&m.disk, v1.data(), &part), probe_result::match);
  EXPECT_EQ(part.upart_type, UP_LINSWAP);
  // The highest marked page is 74, and counting page 0 as well gives 75 pages.
  EXPECT_EQ(part.part_size, 75ull * 4096);
  // Only the bitmap is cleared and the signature stays, so the area still matches. The description
  // is deliberately worth reusing here: it still holds the 75 pages, and the size must be
  // overwritten with 0.
  memset(v1.data(), 0, 4086);
  ASSERT_EQ(recover_Linux_SWAP(&m.disk, v1.data(), &part), probe_result::match);
  EXPECT_EQ(part.part_size, 0u);
}

// The search's first 4 KiB of a swap area of larger pages holds only the
// version word; its page is read whole, and a medium that cannot give even
// the smallest page is a read error, not an area that is not there.
TEST(Probes, SwapOfLargerPagesReadWhole)
{
  std::vector<uint8_t> first(4096, 0);
  first[1024] = 1;  // version
  first[1028] = 9;  // last page
  std::vector<uint8_t> signature(10);
  memcpy(signature.data(), "SWAPSPACE2", 10);
  // The signature sits in the last 10 bytes of a page, so finding it at 16384 - 10 is what tells
  // that pages are 16 KiB. A medium of 2048 bytes cannot supply even one page of 4 KiB.
  const struct {
    const char *name;
    uint64_t medium;
    uint64_t signature_at;  // 0: none
    probe_result answer;
  } cases[] = {
      {"16 KiB pages", 1 << 20, 16384 - 10, probe_result::match},
      {"no signature", 1 << 20, 0, probe_result::no_match},
      {"medium shorter than a page", 2048, 0, probe_result::read_error},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    MemDisk m(c.medium);
    m.put(0, first);
    if (c.signature_at != 0)
      m.put(c.signature_at, signature);
    part_desc part = fresh_part();
    EXPECT_EQ(fs_kind_recover_first(0, &m.disk, fs_view(first.data(), first.size()), &part), c.answer);
    if (c.answer == probe_result::match) {
      EXPECT_EQ(part.upart_type, UP_LINSWAP2);
      // The last page is 9, which gives 8 pages, now counted in units of 16 KiB instead of 4 KiB.
      EXPECT_EQ(part.part_size, 8ull * 16384);
    }
  }
}

TEST(Probes, ReiserTexts)
{
  // The first two magics fix the format by themselves. The third, used with a non-standard
  // journal, does not, so the text takes it from the builder's last argument: 2 gives 3.6, 0 gives
  // 3.5 and any other value, such as 7, a question mark. The 3.5 magic yields no label although
  // the builder is the same.
  const struct {
    std::vector<uint8_t> sb;
    int kind;
    const char *info;
    const char *label;
  } cases[] = {
      {make_rfs("ReIsErFs", 1), UP_RFS, "ReiserFS 3.5 with standard journal", ""},
      {make_rfs("ReIsEr2Fs", 1), UP_RFS2, "ReiserFS 3.6 with standard journal", "rlabel"},
      {make_rfs("ReIsEr2Fs", 2), UP_RFS2, "ReiserFS 3.6 with standard journal, need recovery", "rlabel"},
      {make_rfs("ReIsEr3Fs", 1, 2), UP_RFS3, "ReiserFS 3.6 with non standard journal", "rlabel"},
      {make_rfs("ReIsEr3Fs", 1, 0), UP_RFS3, "ReiserFS 3.5 with non standard journal", "rlabel"},
      {make_rfs("ReIsEr3Fs", 1, 7), UP_RFS3, "ReiserFS ? with non standard journal", "rlabel"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.info);
    MemDisk m(1 << 20);
    m.put(RFS_SUPERBLOCK_OFFSET, c.sb);
    part_desc part = fresh_part();
    ASSERT_EQ(fs_kind_check(&fs_kind_rfs, &m.disk, &part), probe_result::match);
    EXPECT_EQ(part.upart_type, c.kind);
    EXPECT_STREQ(part.info, c.info);
    EXPECT_STREQ(part.label, c.label);
  }
}

TEST(Probes, BsdLabelSlots)
{
  MemDisk m(64ull << 20);
  const uint64_t p = 63 * 512;
  // Nine slots fit only the 16-slot kind.
  const std::vector<uint8_t> nine = make_bsd(9, 63, 20000);
  part_desc part = fresh_part(p, 0);
  EXPECT_EQ(test_BSD(&m.disk, nine.data(), &part, 8), probe_result::no_match);
  ASSERT_EQ(recover_BSD(&m.disk, nine.data(), &part), probe_result::match);
  EXPECT_EQ(part.upart_type, UP_OPENBSD);
  EXPECT_EQ(part.part_type_i386, 0xA6u);
  EXPECT_EQ(part.part_size, (63ull + 20000 - 1) * 512 - p);
  EXPECT_STREQ(part.label, "bsdlabel");

  const std::vector<uint8_t> eight = make_bsd(8, 63, 20000);
  part = fresh_part(p, 0);
  ASSERT_EQ(recover_BSD(&m.disk, eight.data(), &part), probe_result::match);
  EXPECT_EQ(part.upart_type, UP_FREEBSD);
  EXPECT_EQ(part.part_type_i386, 0xA5u);
  // The label belongs in the second sector of its partition, which is where check_BSD reads it;
  // recovery above was given the bytes directly.
  m.put(p + 512, eight);
  part = fresh_part(p, 0);
  EXPECT_EQ(check_BSD(&m.disk, &part, 8), probe_result::match);

  std::vector<uint8_t> bad = eight;
  // The checksum is an exclusive-or of 16-bit little-endian words, so flipping the lowest bit of
  // an even byte leaves a remainder of exactly 0001, the number the log line must show.
  bad[148] ^= 1;
  DiskLog log(&m.disk);
  EXPECT_EQ(test_BSD(&m.disk, bad.data(), &part, 16), probe_result::no_match);
  EXPECT_NE(log.text().find("Bad CRC! CRC must be xor'd by 0001\n"), std::string::npos);

  // Slots that end before the partition holding the label describe nothing there.
  part = fresh_part(40000 * 512, 0);
  EXPECT_EQ(recover_BSD(&m.disk, eight.data(), &part), probe_result::no_match);
}

TEST(Probes, HfsSizesAndBackups)
{
  MemDisk m(1ull << 20);
  // 65535 blocks of 65569 sectors plus 31 sectors and the boot blocks: exactly 2049 GiB.
  std::vector<uint8_t> mdb = make_hfs(65535, 65569 * 512, 31);
  part_desc part = fresh_part();
  EXPECT_EQ(test_HFS(&m.disk, mdb.data(), &part), probe_result::match);
  // The field at 28 is the sector where allocation blocks begin. Raising it from 31 to 32 adds one
  // sector, which is already too large.
  put_be16(mdb, 28, 32);
  EXPECT_EQ(test_HFS(&m.disk, mdb.data(), &part), probe_result::no_match);

  const std::vector<uint8_t> small = make_hfs(1000, 4096, 10);
  // The volume is its 1000 blocks, the 10 sectors before the first block and 1024 bytes after the
  // last one, where the backup superblock lies.
  const uint64_t size = 1000ull * 4096 + 10 * 512 + 1024;
  const uint64_t start = 1ull << 30;
  // The last argument asks for recovery from the backup, which lies 1024 bytes before the volume's
  // end. The start is found by going back size - 1024 bytes from the place given.
  part = fresh_part(start + size - 1024, 0);
  ASSERT_EQ(recover_HFS(&m.disk, small.data(), &part, 1), probe_result::match);
  EXPECT_EQ(part.part_offset, start);
  EXPECT_EQ(part.found_superblock_offset, size - 1024);
  EXPECT_EQ(part.part_size, size);
  EXPECT_STREQ(part.label, "Macintosh HD");
  // From here the start would be (size - 2048) - (size - 1024) = -1024, before the beginning of
  // the disk, so the backup must be refused.
  part = fresh_part(size - 2048, 0);
  EXPECT_EQ(recover_HFS(&m.disk, small.data(), &part, 1), probe_result::no_match);

  const std::vector<uint8_t> hfsx = make_hfsp(0x4858, 5);
  // Unlike HFS, nothing is added for space outside the blocks: the size is the block size times
  // the block count, and the backup is still 1024 bytes before that end.
  const uint64_t hfsx_size = 4096ull * 10000;
  part = fresh_part(start + hfsx_size - 1024, 0);
  ASSERT_EQ(recover_HFSP(&m.disk, hfsx.data(), &part, 1), probe_result::match);
  EXPECT_EQ(part.upart_type, UP_HFSX);
  EXPECT_STREQ(part.info, "HFSX");
  EXPECT_EQ(part.part_offset, start);
  EXPECT_EQ(memcmp(part.part_type_gpt, GPT_APPLE_HFSP, 16), 0);
}

TEST(Probes, UfsTypesFollowTheLabel)
{
  MemDisk m(1 << 20);
  // The last row is the fallback for a label that is no known mount point: it gets the same Sun
  // tag as the root but the GPT type of a home partition, so the two tables do not fall back
  // alike.
  const struct {
    const char *label;
    uint32_t tag;
    const uint8_t *gpt;
  } cases[] = {
      {"/", 2, GPT_SOLARIS_ROOT},   {"/var", 7, GPT_SOLARIS_VAR},           {"/usr", 4, GPT_SOLARIS_USR},
      {"/export/home", 8, GPT_SOLARIS_HOME}, {"data", 2, GPT_SOLARIS_HOME},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<uint8_t> sb = make_ufs(true, true, c.label);
    part_desc part = fresh_part();
    ASSERT_EQ(recover_ufs(&m.disk, sb.data(), &part), probe_result::match);
    EXPECT_EQ(part.upart_type, UP_UFS2);
    EXPECT_EQ(part.part_size, 5000ull * 2048);
    EXPECT_EQ(part.part_type_sun, c.tag);
    EXPECT_EQ(memcmp(part.part_type_gpt, c.gpt, 16), 0);
  }
}

// Covers where the md formats keep their superblock in a member, that a version 1 superblock must
// agree with its own recorded place, and what recovery derives from the superblock alone.
TEST(Probes, MdRaidPlaces)
{
  const uint64_t p = 1 << 20;
  const uint64_t member = 8ull << 20;
  const uint64_t sectors = member / 512;
  // For the 8 MiB member of 16384 sectors, the 0.90 superblock is at 16384 - 128 = 16256 and the
  // 1.0 one at 16384 - 16 = 16368. The masks round down to 64 KiB and 4 KiB boundaries, which
  // changes nothing for this size.
  const uint64_t at090 = md_090_sector(sectors);
  const uint64_t at10 = md_10_sector(sectors);
  EXPECT_EQ(at090, (sectors & ~127ull) - 128);
  EXPECT_EQ(at10, (sectors - 16) & ~7ull);
  // A member of 100 sectors rounds down to 0, and taking 128 off would wrap round, so the answer
  // is 0 instead.
  EXPECT_EQ(md_090_sector(100), 0u);

  // The builder's first argument is the sector where the superblock claims to lie. The row "1.2 at
  // 0" claims sector 8 but is put at 0, so it is refused although its contents are good. A result
  // of 0 means a match, and the text columns are compared only then.
  const struct {
    const char *name;
    std::vector<uint8_t> sb;
    uint64_t position;
    int result;
    int kind;
    const char *info;
    const char *label;
  } cases[] = {
      {"1.2 at 4096", make_md1(8, false), 4096, 0, UP_MD1, "md 1.x Raid 1 - Array Slot : 1 (0, 1, failed)",
       "host:0"},
      {"1.2 at 0", make_md1(8, false), 0, 1, UP_MD1, "", ""},
      {"1.1 at 0", make_md1(0, false), 0, 0, UP_MD1, "md 1.x Raid 1 - Array Slot : 1 (0, 1, failed)", "host:0"},
      {"1.1 big-endian", make_md1(0, true), 0, 0, UP_MD1, "md 1.x Raid 1 - Array Slot : 1 (0, 1, failed)",
       "host:0"},
      {"1.0 at the end", make_md1(at10, false), at10 * 512, 0, UP_MD1,
       "md 1.x Raid 1 - Array Slot : 1 (0, 1, failed)", "host:0"},
      {"0.90", make_md090(false), at090 * 512, 0, UP_MD, "md 0.90.0 Raid 1: devices 0(8,1)* 1(8,17)", "md3"},
      {"0.90 big-endian", make_md090(true), at090 * 512, 0, UP_MD, "md 0.90.0 Raid 1: devices 0(8,1)* 1(8,17)",
       "md3"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    MemDisk m(64ull << 20);
    m.put(p + c.position, c.sb);
    part_desc part = fresh_part(p, member);
    EXPECT_EQ(check_MD(&m.disk, &part), c.result == 0 ? probe_result::match : probe_result::no_match);
    if (c.result == 0) {
      EXPECT_EQ(part.upart_type, c.kind);
      EXPECT_STREQ(part.info, c.info);
      EXPECT_STREQ(part.label, c.label);
    }
  }

  MemDisk m(64ull << 20);
  part_desc part = fresh_part();
  std::vector<uint8_t> sb = make_md1(8, false);
  ASSERT_EQ(recover_MD(&m.disk, sb.data(), &part), probe_result::match);
  EXPECT_EQ(part.part_size, 2048ull * 512 + 4096);
  EXPECT_EQ(md_super_offset(sb.data()), 8u);
  EXPECT_EQ(memcmp(part.part_type_gpt, GPT_LINUX_RAID, 16), 0);
  sb = make_md090(true);
  ASSERT_EQ(recover_MD(&m.disk, sb.data(), &part), probe_result::match);
  // The 0.90 format stores the member size in KiB, so 4096 becomes 4096 * 2 sectors of 512 bytes;
  // the 64 KiB reserved for the superblock is added.
  EXPECT_EQ(part.part_size, 4096ull * 2 * 512 + 65536);

  // A slot count far past the superblock: the roles stop at its end and the text at 79 characters.
  sb = make_md1(0, false);
  // The slot count at 220 now claims over four thousand million roles, while the 16-bit roles
  // begin at 256 and end with the buffer. Filling them all with 7 gives enough text to reach the
  // length limit, so both bounds are exercised.
  put_le32(sb, 220, 0xFFFFFFFF);
  for (size_t i = 256; i < sb.size(); i += 2)
    put_le16(sb, i, 7);
  ASSERT_EQ(recover_MD(&m.disk, sb.data(), &part), probe_result::match);
  EXPECT_EQ(strlen(part.info), 79u);
}

// The kinds a partition type shared by several kinds may hold are derived
// from the kinds' records; these are the lists the tables used to keep.
TEST(FsKinds, SharedPartitionTypesCheckTheKindsTheyAlwaysDid)
{
  // The order within each list is compared too, because the first kind that matches is the one
  // that names a partition.
  const struct {
    unsigned found_in;
    std::vector<std::string> kinds;
  } lists[] = {
      {FS_IN_LINUX | FS_IN_INTEL_LINUX, {"JFS", "ReiserFS", "ext2", "cramfs", "XFS", "LUKS"}},
      {FS_IN_LINUX, {"JFS", "ReiserFS", "ext2", "cramfs", "XFS"}},
      {FS_IN_GPT_DATA, {"FAT", "exFAT", "NTFS", "JFS", "ReiserFS", "ext2", "cramfs", "XFS"}},
  };
  for (const auto &list : lists) {
    SCOPED_TRACE(list.found_in);
    std::vector<std::string> derived;
    // The limit of 32 only ends the loop if the walk ever came round to a kind it had already
    // given; the comparison below then fails instead of the test hanging.
    for (const fs_kind *kind = fs_kind_next_in(list.found_in, nullptr); kind != nullptr && derived.size() < 32;
         kind = fs_kind_next_in(list.found_in, kind))
      derived.push_back(kind->name);
    EXPECT_EQ(derived, list.kinds);
  }

  // The same through each table's check: a superblock of every kind built
  // here, in a partition of the shared type.
  const uint64_t p = 1 << 20;
  // LUKS is confirmed only by the Intel table. The GPT list above also has FAT, exFAT and NTFS,
  // but this row leaves them out: if one of them gains a ProbeCase, it must be added here, or the
  // loop will expect the table to refuse it.
  const struct {
    const char *table;
    int (*check)(disk_desc *, part_desc *, int);
    void (*type)(part_desc *);
    std::vector<const fs_kind *> confirmed;
  } tables[] = {
      {"Intel", check_part_i386, [](part_desc *part) { part->part_type_i386 = 0x83; },
       {&fs_kind_jfs, &fs_kind_rfs, &fs_kind_ext2, &fs_kind_cramfs, &fs_kind_xfs, &fs_kind_luks}},
      {"Sun", check_part_sun, [](part_desc *part) { part->part_type_sun = 0x83; },
       {&fs_kind_jfs, &fs_kind_rfs, &fs_kind_ext2, &fs_kind_cramfs, &fs_kind_xfs}},
      {"Mac", check_part_mac, [](part_desc *part) { part->part_type_mac = 0x83; },
       {&fs_kind_jfs, &fs_kind_rfs, &fs_kind_ext2, &fs_kind_cramfs, &fs_kind_xfs}},
      {"EFI GPT", check_part_gpt, [](part_desc *part) { memcpy(part->part_type_gpt, GPT_BASIC_DATA, 16); },
       {&fs_kind_jfs, &fs_kind_rfs, &fs_kind_ext2, &fs_kind_cramfs, &fs_kind_xfs}},
  };
  for (const auto &table : tables) {
    for (const ProbeCase &c : probe_cases()) {
      SCOPED_TRACE(std::string(table.table) + " " + c.name);
      MemDisk m(64ull << 20);
      m.put(p + c.position, c.build());
      part_desc part = fresh_part(p, 16 << 20);
      table.type(&part);
      const bool held = std::find(table.confirmed.begin(), table.confirmed.end(), c.entry) != table.confirmed.end();
      // The tables' checks answer 0 for a confirmed partition and 1 for one they could not
      // confirm, unlike the three-way result of the kinds' own checks.
      EXPECT_EQ(table.check(&m.disk, &part, 0), held ? 0 : 1);
      if (held) {
        EXPECT_EQ(part.upart_type, c.kind);
      }
    }
  }

  // The first kind in that order names a partition holding two: the JFS
  // superblock far in beats the XFS one at the start.
  MemDisk both(64ull << 20);
  both.put(p, make_xfs());
  both.put(p + 32768, make_jfs());
  part_desc part = fresh_part(p, 16 << 20);
  part.part_type_i386 = 0x83;
  EXPECT_EQ(check_part_i386(&both.disk, &part, 0), 0);
  EXPECT_EQ(part.upart_type, UP_JFS);
}

// Pins the displayed name of each type number, then checks from the other side that the kinds'
// records share no number.
TEST(FsKinds, EveryNumberHasOneKindAndTheNameTheNoneTableShows)
{
  const struct {
    int type;
    const char *name;
  } names[] = {
      {UP_UNK, "Unknown"},        {UP_BEOS, "BeFS"},          {UP_CRAMFS, "CramFS"},
      {UP_EXT2, "ext2"},          {UP_EXT3, "ext3"},          {UP_EXT4, "ext4"},
      {UP_EXTENDED, nullptr},     {UP_EXFAT, "EXFAT"},        {UP_FAT12, "FAT12"},
      {UP_FAT16, "FAT16"},        {UP_FAT32, "FAT32"},        {UP_FATX, "FATX"},
      {UP_FREEBSD, "FreeBSD"},    {UP_HFS, "HFS"},            {UP_HFSP, "HFS+"},
      {UP_HFSX, "HFSX"},          {UP_HPFS, "HPFS"},          {UP_JFS, "JFS"},
      {UP_LINSWAP, "Linux SWAP"}, {UP_LINSWAP2, "Linux SWAP 2"}, {UP_LUKS, "Linux LUKS"},
      {UP_LVM, "Linux LVM"},      {UP_LVM2, "Linux LVM2"},    {UP_MD, "Linux md 0.9 RAID"},
      {UP_MD1, "Linux md 1.x RAID"}, {UP_NETWARE, "Netware"}, {UP_NTFS, "NTFS"},
      {UP_OPENBSD, "OpenBSD"},    {UP_OS2MB, "OS2 Multiboot"}, {UP_RFS, "ReiserFS 3.5"},
      {UP_RFS2, "ReiserFS 3.6"},  {UP_RFS3, "ReiserFS 3.x"},  {UP_RFS4, "ReiserFS 4"},
      {UP_SUN, "Sun"},            {UP_SYSV4, "SysV 4"},       {UP_UFS, "UFS"},
      {UP_UFS2, "UFS 2"},         {UP_XFS, "XFS"},            {UP_XFS2, "XFS 2"},
      {UP_XFS3, "XFS 3"},         {UP_XFS4, "XFS 4"},
  };
  for (const auto &row : names) {
    part_desc part = fresh_part();
    part.upart_type = row.type;
    const char *name = get_arch_none()->type_name(&part);
    // UP_EXTENDED has no name. A null on either side is turned into the same text, so a missing
    // name matches only an expected missing name.
    EXPECT_STREQ(name != nullptr ? name : "(none)", row.name != nullptr ? row.name : "(none)") << row.type;
  }

  // Session files keep these numbers: two kinds giving one would read back
  // as the wrong kind.
  std::set<int> seen;
  for (int i = 0; fs_kinds[i] != nullptr; i++) {
    for (const fs_type &type : fs_kinds[i]->types) {
      // UP_UNK marks the end of a kind's list of types, so entries after it are not looked at; a
      // kind may also fill the whole array without one.
      if (type.upart_type == UP_UNK)
        break;
      EXPECT_TRUE(seen.insert(type.upart_type).second) << fs_kinds[i]->name << " " << type.upart_type;
      // An extended partition holds no file system, so no kind may claim its number; this goes
      // with the missing name in the table above.
      EXPECT_NE(type.upart_type, UP_EXTENDED) << fs_kinds[i]->name;
      EXPECT_NE(type.name, nullptr) << fs_kinds[i]->name;
    }
  }
}

// Separates the two ways a check can fail to match: the sectors were read and hold nothing of the
// kind, or they could not be read. Every kind in the table has to keep them apart.
TEST(FsKinds, ChecksTellAReadErrorFromNoSuperblock)
{
  const uint64_t p = 1 << 20;
  MemDisk zeros(64ull << 20);
  // The medium ends exactly where the partition begins, so even a superblock in the partition's
  // first sector is out of reach.
  MemDisk cut_short(p);  // every read of the partition comes back short
  for (int i = 0; fs_kinds[i] != nullptr; i++) {
    SCOPED_TRACE(fs_kinds[i]->name);
    part_desc part = fresh_part(p, 16 << 20);
    EXPECT_EQ(fs_kind_check(fs_kinds[i], &zeros.disk, &part), probe_result::no_match);
    part = fresh_part(p, 16 << 20);
    EXPECT_EQ(fs_kind_check(fs_kinds[i], &cut_short.disk, &part), probe_result::read_error);
  }
  // A table's check still counts it as a partition no kind confirms.
  part_desc part = fresh_part(p, 16 << 20);
  part.part_type_i386 = 0x83;
  EXPECT_EQ(check_part_i386(&cut_short.disk, &part, 0), 1);
}
