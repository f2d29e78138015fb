#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>
#include <string>
#include <vector>

#include "disk/tables/partition.h"
#include "disk/tables/search_part.h"
#include "tests/disk/fs_test_disk.h"
#include "tests/engine/tsk_fixtures.h"

using testsupport::TempDir;
using tskfixture::must_run;

namespace {

int gate_depth = 0;
int gate_calls = 0;
void count_gate(void *, int on)
{
  gate_depth += on ? 1 : -1;
  gate_calls++;
  EXPECT_TRUE(gate_depth == 0 || gate_depth == 1);
}
const read_gate counting = {count_gate, nullptr};

int progress_calls = 0;
int go_on(double, void *)
{
  progress_calls++;
  return 0;
}
int stop_at_once(double, void *)
{
  progress_calls++;
  return 1;
}

struct Found {
  uint64_t sector;
  uint64_t sectors;
  int kind;
  bool clipped = false;  // its text says it was cut back to the disk's end
  bool operator==(const Found &o) const { return sector == o.sector && sectors == o.sectors && kind == o.kind; }
};

[[maybe_unused]] void PrintTo(const Found &f, std::ostream *out)
{
  *out << "{" << f.sector << ", " << f.sectors << ", " << f.kind << "}";
}

// Searches an image file the way Partition Recovery does: "Intel" kind,
// fast mode 1, 1 MiB positions, then the cylinder rounding.
std::vector<Found> search(const std::string &path, search_progress_fn progress = go_on)
{
  ImageDisk image(path);
  EXPECT_NE(image.disk, nullptr);
  if (image.disk == nullptr)
    return {};
  image.disk->arch = get_arch_i386();
  autoset_geometry(image.disk);
  gate_depth = gate_calls = progress_calls = 0;
  part_list_node *list = search_part(image.disk, nullptr, 1, 1, &counting, progress, nullptr);
  EXPECT_EQ(gate_depth, 0);
  list = search_part_finish(image.disk, list, 2);
  std::vector<Found> found;
  for (part_list_node *node = list; node != nullptr; node = node->next)
    found.push_back(Found{node->part->part_offset / 512, node->part->part_size / 512, node->part->upart_type,
                          strstr(node->part->info, part_clipped_text) != nullptr});
  part_list_free(list);
  return found;
}

void zero_first_sector(const std::string &path) { tskfixture::patch(path, 0, std::vector<uint8_t>(512, 0)); }

}  // namespace

// FAT16, FAT32, NTFS and ext4 partitions made by sfdisk, and an exFAT volume
// after them outside the table; then the table is wiped.
TEST(SearchPart, FindsThePartitionsOfAWipedTableAndAFat32ThroughItsBackup)
{
  REQUIRE_TOOL("/usr/sbin/sfdisk");
  REQUIRE_TOOL("/usr/sbin/mkntfs");
  TempDir dir;
  const std::string disk = dir.file("disk.img");
  must_run("/usr/bin/truncate -s 240M " + disk);
  must_run("printf 'start=2048,size=40960,type=6\\nstart=43008,size=81920,type=c\\nstart=124928,size=81920,type=7\\n"
           "start=206848,size=81920,type=83\\n' | /usr/sbin/sfdisk -q " + disk + " >/dev/null");
  struct Piece {
    const char *make;
    uint64_t start;
    uint64_t sectors;
  };
  const Piece pieces[] = {
      {"/usr/sbin/mkfs.fat -F 16 -h 2048 %s >/dev/null", 2048, 40960},
      {"/usr/sbin/mkfs.fat -F 32 -s 1 -h 43008 %s >/dev/null", 43008, 81920},
      {"/usr/sbin/mkntfs -q -F -Q -p 124928 -H 255 -S 63 %s >/dev/null 2>&1", 124928, 81920},
      {"/usr/sbin/mkfs.ext4 -q -F %s", 206848, 81920},
      {"/usr/sbin/mkfs.exfat %s >/dev/null", 288768, 40960},
  };
  for (const Piece &piece : pieces) {
    const std::string part = dir.file("part");
    must_run("/usr/bin/rm -f " + part + " && /usr/bin/truncate -s " + std::to_string(piece.sectors * 512) + " " + part);
    char command[256];
    snprintf(command, sizeof command, piece.make, part.c_str());
    must_run(command);
    must_run("/usr/bin/dd if=" + part + " of=" + disk + " bs=512 seek=" + std::to_string(piece.start) +
             " conv=notrunc status=none");
  }
  zero_first_sector(disk);
  const std::vector<Found> found = search(disk);
  // Each once, the exFAT volume too (its backup boot sector leads to its own start).
  const std::vector<Found> expected = {{2048, 40960, UP_FAT16},   {43008, 81920, UP_FAT32},
                                       {124928, 81920, UP_NTFS},  {206848, 81920, UP_EXT4},
                                       {288768, 40960, UP_EXFAT}};
  EXPECT_EQ(found, expected);
  EXPECT_GT(progress_calls, 1);

  // The FAT32 boot sector destroyed: its copy in sector 6 gives the partition.
  tskfixture::patch(disk, 43008 * 512, std::vector<uint8_t>(512, 0));
  ImageDisk image(disk);
  image.disk->arch = get_arch_i386();
  autoset_geometry(image.disk);
  part_list_node *list = search_part(image.disk, nullptr, 1, 1, &counting, go_on, nullptr);
  bool through_backup = false;
  for (part_list_node *node = list; node != nullptr; node = node->next)
    if (node->part->part_offset == 43008 * 512)
      through_backup = std::string(node->part->info) == "FAT found using backup sector!" &&
                       node->part->found_superblock_offset == 6 * 512;
  EXPECT_TRUE(through_backup);
  part_list_free(list);
}

TEST(SearchPart, ForensicsMultipleWithItsTableZeroed)
{
  const std::string sample = testsupport::forensics_sample("multiple");
  if (sample.empty())
    GTEST_SKIP() << "forensics-samples-multiple is not installed";
  TempDir dir;
  const std::string disk = dir.file("multiple.img");
  must_run("/bin/cp " + sample + " " + disk);
  zero_first_sector(disk);
  const std::vector<Found> found = search(disk);
  std::vector<uint64_t> starts;
  for (const Found &f : found)
    starts.push_back(f.sector);
  for (uint64_t expected : {227328u, 309248u, 391168u})
    EXPECT_NE(std::find(starts.begin(), starts.end(), expected), starts.end()) << expected;
  for (const Found &f : found) {
    if (f.sector == 391168) {
      EXPECT_EQ(f.kind, UP_NTFS);
    }
  }
}

TEST(SearchPart, ForensicsFat32AndNtfsAtSector2048WithTheirSizes)
{
  for (const char *name : {"vfat", "ntfs"}) {
    const std::string sample = testsupport::forensics_sample(name);
    if (sample.empty())
      GTEST_SKIP() << "forensics-samples-" << name << " is not installed";
    TempDir dir;
    const std::string disk = dir.file("sample.img");
    must_run("/bin/cp " + sample + " " + disk);
    zero_first_sector(disk);
    const std::vector<Found> found = search(disk);
    ASSERT_EQ(found.size(), 1u) << name;
    EXPECT_EQ(found[0].sector, 2048u) << name;
    EXPECT_EQ(found[0].sectors, 100352u) << name;
  }
}

// The NTFS sample with its table and its boot sector zeroed: the backup in
// the volume's last sector gives the partition, with its start and size.
TEST(SearchPart, AnNtfsVolumeWhoseBootSectorIsZeroedIsFoundThroughItsBackup)
{
  const std::string sample = testsupport::forensics_sample("ntfs");
  if (sample.empty())
    GTEST_SKIP() << "forensics-samples-ntfs is not installed";
  TempDir dir;
  const std::string disk = dir.file("sample.img");
  must_run("/bin/cp " + sample + " " + disk);
  zero_first_sector(disk);
  tskfixture::patch(disk, 2048 * 512, std::vector<uint8_t>(512, 0));
  const std::vector<Found> found = search(disk);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], (Found{2048, 100352, UP_NTFS}));
}

// A cylinder-aligned disk of 32 heads: a primary FAT16 and a chain of three
// logical ones, each file system a little short of its partition. The
// rounding follows the head count the partitions show, so each comes back
// with its table size and none runs into the next.
TEST(SearchPart, ThirtyTwoHeadsAndAChainOfLogicalPartitions)
{
  REQUIRE_TOOL("/usr/sbin/sfdisk");
  REQUIRE_TOOL("/usr/sbin/mkfs.fat");
  TempDir dir;
  const std::string disk = dir.file("heads32.img");
  const uint64_t cylinder = 32 * 63;
  must_run("/usr/bin/truncate -s " + std::to_string(40 * cylinder * 512) + " " + disk);
  must_run("printf 'label: dos\\nunit: sectors\\nstart=63, size=20097, type=6\\nstart=20160, size=60480, type=5\\n"
           "start=20223, size=20097, type=6\\nstart=40383, size=20097, type=6\\nstart=60543, size=20097, type=6\\n' | "
           "/usr/sbin/sfdisk -q " + disk + " >/dev/null");
  const std::vector<uint64_t> starts = {63, 20223, 40383, 60543};
  for (uint64_t start : starts)
    must_run("/usr/sbin/mkfs.fat -F 16 -g 32/63 -h " + std::to_string(start) + " --offset " + std::to_string(start) +
             " " + disk + " 10048 >/dev/null 2>&1");
  zero_first_sector(disk);
  std::vector<Found> expected;
  for (uint64_t start : starts)
    expected.push_back(Found{start, 10 * cylinder - 63, UP_FAT16});
  EXPECT_EQ(search(disk), expected);
}

TEST(SearchPart, StopsAfterOneLocationWhenProgressSaysSo)
{
  const std::string sample = testsupport::forensics_sample("ntfs");
  if (sample.empty())
    GTEST_SKIP() << "forensics-samples-ntfs is not installed";
  EXPECT_TRUE(search(sample, stop_at_once).empty());
  EXPECT_EQ(progress_calls, 1);
  EXPECT_EQ(gate_calls, 2);
}

TEST(SearchPart, EmptyDiskAndAPartitionRunningPastTheEnd)
{
  TempDir dir;
  const std::string disk = dir.file("empty.img");
  must_run("/usr/bin/truncate -s 20M " + disk);
  EXPECT_TRUE(search(disk).empty());

  // A FAT16 boot sector at 1 MiB for a volume of 40349 sectors: 700 KiB
  // more than a 20 MiB disk holds after it.
  FatLayout layout{40000, false, "BIG"};
  const std::vector<uint8_t> boot = make_fat_boot(layout);
  ASSERT_EQ(fat_total(boot), 40349u);
  tskfixture::patch(disk, 1 << 20, boot);
  // What the disk holds of it is kept, up to the disk's end, and said so.
  const std::vector<Found> found = search(disk);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], (Found{2048, 20 * 2048 - 2048, UP_FAT16}));
  EXPECT_TRUE(found[0].clipped);
}
