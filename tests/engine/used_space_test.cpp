#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "carve/search_space.h"
#include "carve/used_space.h"
#include "disk/io/disk_desc.h"
#include "disk/io/lists.h"
#include "disk/tables/part_desc.h"
#include "tests/disk/fat_volume.h"
#include "tests/disk/fs_test_disk.h"
#include "tests/engine/tsk_fixtures.h"

using testsupport::TempDir;

namespace {

// The units (sectors or clusters, as blkls counts them) that The Sleuth Kit
// finds unallocated.
std::set<uint64_t> unallocated_units(const std::string &image, uint64_t offset_sectors = 0)
{
  std::istringstream out(testsupport::run_output("/usr/bin/blkls -A -l -o " + std::to_string(offset_sectors) + " " +
                                                 image));
  std::set<uint64_t> units;
  std::string line;
  while (std::getline(out, line)) {
    const size_t bar = line.find("|f");
    if (bar != std::string::npos && bar > 0 && isdigit((unsigned char)line[0]))
      units.insert(std::stoull(line.substr(0, bar)));
  }
  return units;
}

uint64_t fsstat_number(const std::string &image, const std::string &field, uint64_t offset_sectors = 0)
{
  const std::string out = testsupport::run_output("/usr/bin/fsstat -o " + std::to_string(offset_sectors) + " " + image);
  const size_t at = out.find(field);
  return at == std::string::npos ? 0 : std::stoull(out.substr(at + field.size()));
}

// The units of [first, last) that the search space still holds, counted in
// `unit` bytes from `base`.
std::set<uint64_t> remaining_units(const search_space *space, uint64_t base, uint64_t unit, uint64_t first,
                                   uint64_t last)
{
  std::set<uint64_t> units;
  for (const disk_extent *e = space->next; e != space; e = e->next) {
    EXPECT_EQ((e->start - base) % unit, 0u);
    EXPECT_EQ((e->end + 1 - base) % unit, 0u);
    for (uint64_t u = (e->start - base) / unit; u <= (e->end - base) / unit; u++)
      if (u >= first && u < last)
        units.insert(u);
  }
  return units;
}

std::set<uint64_t> within(const std::set<uint64_t> &units, uint64_t first, uint64_t last)
{
  std::set<uint64_t> out;
  for (uint64_t u : units)
    if (u >= first && u < last)
      out.insert(u);
  return out;
}

struct Removal {
  ImageDisk image;
  part_desc part;
  search_space space;
  uint32_t cluster_size = 0;

  Removal(const std::string &path, int kind, uint64_t offset = 0, uint64_t size = 0) : image(path)
  {
    part = fresh_part(offset, size != 0 ? size : image.disk->disk_size - offset);
    part.upart_type = kind;
    search_space_init(&space);
    search_space_from_partition(&space, image.disk, &part);
    cluster_size = remove_used_space(image.disk, &part, &space);
  }
  ~Removal() { search_space_free(&space); }
};

// A FAT volume's search space after removal, against The Sleuth Kit's
// unallocated sectors of the data area.
void expect_fat_free_space(const std::string &image, int kind, uint64_t offset_sectors, uint64_t size)
{
  Removal r(image, kind, offset_sectors * 512, size);
  const uint64_t cluster = fsstat_number(image, "Cluster Size: ", offset_sectors);
  ASSERT_EQ(r.cluster_size, cluster);
  const std::string stat = testsupport::run_output("/usr/bin/fsstat -o " + std::to_string(offset_sectors) + " " + image);
  const uint64_t data_start = std::stoull(stat.substr(stat.find("* Data Area: ") + 13));
  const uint64_t last_cluster = fsstat_number(image, "Total Cluster Range: 2 - ", offset_sectors);
  const uint64_t data_end = data_start + (last_cluster - 1) * (cluster / 512);
  EXPECT_EQ(remaining_units(&r.space, offset_sectors * 512, 512, data_start, data_end),
            within(unallocated_units(image, offset_sectors), data_start, data_end));
  // FAT16 loses its boot area, FATs and root folder; FAT32 keeps its
  // reserved sectors and FATs.
  const std::set<uint64_t> head = remaining_units(&r.space, offset_sectors * 512, 512, 0, data_start);
  EXPECT_EQ(head.size(), kind == UP_FAT16 ? 0u : data_start);
}

}  // namespace

TEST(UsedSpace, FatFixturesKeepExactlyTheirFreeClusters)
{
  tskfixture::require_fixture_tools();
  TempDir dir;
  expect_fat_free_space(tskfixture::make_fat(dir), UP_FAT16, 0, 0);

  fatvolume::FatVolume fat32(32, 34816, 1);
  ASSERT_TRUE(fat32.ok());
  fat32.mkdir("d");
  fat32.put("d/keep.bin", testsupport::random_bytes(20000, 1));
  fat32.put("gone.bin", testsupport::random_bytes(30000, 2));
  fat32.put("keep2.bin", testsupport::random_bytes(5000, 3));
  fat32.del("gone.bin");
  expect_fat_free_space(fat32.path(), UP_FAT32, 0, 0);

  // FAT12 is left whole.
  fatvolume::FatVolume fat12(12, 2048, 4);
  ASSERT_TRUE(fat12.ok());
  fat12.put("a.bin", testsupport::random_bytes(9000, 4));
  Removal r(fat12.path(), UP_FAT12);
  EXPECT_EQ(r.cluster_size, 0u);
  ASSERT_NE(r.space.next, &r.space);
  EXPECT_EQ(r.space.next->start, 0u);
  EXPECT_EQ(r.space.next->end, r.image.disk->disk_size - 1);
}

TEST(UsedSpace, NtfsFixtureKeepsExactlyItsFreeClusters)
{
  tskfixture::require_fixture_tools();
  TempDir dir;
  const std::string image = tskfixture::make_ntfs(dir);
  Removal r(image, UP_NTFS);
  const uint64_t cluster = fsstat_number(image, "Cluster Size: ");
  ASSERT_EQ(r.cluster_size, cluster);
  // The file system's clusters; the part-cluster after them holds the backup
  // boot sector and stays to be carved.
  const uint64_t clusters = fsstat_number(image, "Total Cluster Range: 0 - ") + 1;
  EXPECT_EQ(remaining_units(&r.space, 0, cluster, 0, clusters), within(unallocated_units(image), 0, clusters));
}

TEST(UsedSpace, DamagedMapsAndVolumesAreLeftWhole)
{
  tskfixture::require_fixture_tools();
  TempDir dir;
  const std::string fat = tskfixture::make_fat(dir);
  const struct {
    const char *name;
    int kind;
    uint64_t offset;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"FAT16 sector size", UP_FAT16, 11, {0, 0}},
      {"FAT16 cluster factor", UP_FAT16, 13, {3}},
      {"FAT16 total below its metadata", UP_FAT16, 19, {40, 0}},
      {"a FAT volume taken for NTFS", UP_NTFS, 0, {0xEB}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir copy;
    const std::string image = copy.file("damaged.img");
    testsupport::write_file(image, testsupport::read_file(fat));
    tskfixture::patch(image, c.offset, c.bytes);
    Removal r(image, c.kind);
    EXPECT_EQ(r.cluster_size, 0u);
    ASSERT_NE(r.space.next, &r.space);
    EXPECT_EQ(r.space.next->start, 0u);
    EXPECT_EQ(r.space.next->end, r.image.disk->disk_size - 1);
    EXPECT_EQ(r.space.next->next, &r.space);
  }
  // A boot sector that claims more sectors than its partition holds is
  // walked only up to the partition's end: nothing past it is touched.
  Removal cut(fat, UP_FAT16, 0, 8 << 20);
  EXPECT_EQ(cut.cluster_size, 4096u);
  for (const disk_extent *e = cut.space.next; e != &cut.space; e = e->next)
    EXPECT_LT(e->end, 8u << 20);
}

TEST(UsedSpace, SamplePartitionsKeepExactlyTheirFreeClusters)
{
  const std::string vfat = testsupport::forensics_sample("vfat");
  const std::string ntfs = testsupport::forensics_sample("ntfs");
  if (vfat.empty() || ntfs.empty())
    GTEST_SKIP() << "forensics-samples-vfat and -ntfs are not installed";
  expect_fat_free_space(vfat, UP_FAT32, 2048, 100352 * 512ull);

  Removal r(ntfs, UP_NTFS, 2048 * 512ull, 0);
  const uint64_t cluster = fsstat_number(ntfs, "Cluster Size: ", 2048);
  ASSERT_EQ(r.cluster_size, cluster);
  const uint64_t clusters = fsstat_number(ntfs, "Total Cluster Range: 0 - ", 2048) + 1;
  EXPECT_EQ(remaining_units(&r.space, 2048 * 512ull, cluster, 0, clusters),
            within(unallocated_units(ntfs, 2048), 0, clusters));
}

namespace {

// An image whose bytes in [bad_first, bad_last] cannot be read.
struct FailingDisk {
  ImageDisk image;
  disk_desc disk;
  uint64_t bad_first;
  uint64_t bad_last;

  FailingDisk(const std::string &path, uint64_t first, uint64_t last) : image(path), bad_first(first), bad_last(last)
  {
    disk = *image.disk;
    disk.private_data = this;
    disk.pread = read;
  }
  static int read(disk_desc *d, void *buffer, unsigned int count, uint64_t offset)
  {
    auto *self = static_cast<FailingDisk *>(d->private_data);
    if (count > 0 && offset <= self->bad_last && offset + count - 1 >= self->bad_first) {
      memset(buffer, 0, count);
      return -1;
    }
    return self->image.disk->pread(self->image.disk, buffer, count, offset);
  }
};

}  // namespace

TEST(UsedSpace, AnUnreadableNtfsBitmapLeavesTheSpaceWhole)
{
  tskfixture::require_fixture_tools();
  TempDir dir;
  const std::string image = tskfixture::make_ntfs(dir);
  // The cluster bitmap's data ($Bitmap is record 6).
  const std::string stat = testsupport::run_output("/usr/bin/istat " + image + " 6");
  const uint64_t cluster = std::stoull(stat.substr(stat.rfind('\n', stat.size() - 2) + 1));
  FailingDisk failing(image, cluster * 4096, cluster * 4096 + 4095);
  part_desc part = fresh_part(0, failing.disk.disk_size);
  part.upart_type = UP_NTFS;
  search_space space;
  search_space_init(&space);
  search_space_from_partition(&space, &failing.disk, &part);
  EXPECT_EQ(remove_used_space(&failing.disk, &part, &space), 0u);
  ASSERT_NE(space.next, &space);
  EXPECT_EQ(space.next->start, 0u);
  EXPECT_EQ(space.next->end, failing.disk.disk_size - 1);
  search_space_free(&space);
}

namespace {

// The grid read off the volume at `offset_sectors` of `image`, its kind not
// told: the check recognises it itself.
bool grid_of(const std::string &image, uint64_t offset_sectors, cluster_grid *grid)
{
  ImageDisk disk(image);
  part_desc part = fresh_part(offset_sectors * 512, disk.disk->disk_size - offset_sectors * 512);
  return file_system_clusters(disk.disk, &part, grid);
}

}  // namespace

TEST(UsedSpace, ClusterGridsOfTheFileSystemsAtThePartitionStart)
{
  tskfixture::require_fixture_tools();
  TempDir dir;
  fatvolume::FatVolume fat12(12, 2048, 4);
  // Fewer clusters than FAT32 usually has: a FAT32 by its boot sector only.
  fatvolume::FatVolume smallFat32(32, 34816, 8);
  ASSERT_TRUE(fat12.ok() && smallFat32.ok());
  const struct {
    const char *what;
    std::string image;
    uint64_t offset_sectors;
    bool clusters_from_the_start;  // NTFS counts its clusters from the volume's first byte
  } rows[] = {
      {"FAT12", fat12.path(), 0, false},
      {"FAT16", tskfixture::make_fat(dir), 0, false},
      {"NTFS", tskfixture::make_ntfs(dir), 0, true},
      {"FAT32 sample", testsupport::forensics_sample("vfat"), 2048, false},
      {"exFAT sample", testsupport::forensics_sample("exfat"), 2048, false},
  };
  for (const auto &row : rows) {
    if (row.image.empty())
      continue;  // a sample that is not installed
    cluster_grid grid = {0, 0};
    ASSERT_TRUE(grid_of(row.image, row.offset_sectors, &grid)) << row.what;
    EXPECT_EQ(grid.size, fsstat_number(row.image, "Cluster Size: ", row.offset_sectors)) << row.what;
    // Cluster 2: after a FAT12 or FAT16 root folder, at the start of an exFAT cluster heap.
    const uint64_t area = fsstat_number(row.image, "** Cluster Area: ", row.offset_sectors);
    const uint64_t heap = fsstat_number(row.image, "** Cluster Heap: ", row.offset_sectors);
    const uint64_t first = row.clusters_from_the_start ? 0 : (area != 0 ? area : heap) * 512;
    EXPECT_EQ(grid.origin, row.offset_sectors * 512 + first) << row.what;
  }
  // The Sleuth Kit reads no FAT32 this small: its boot sector is the oracle.
  std::vector<uint8_t> boot = testsupport::read_file(smallFat32.path());
  boot.resize(512);
  const uint64_t fatSectors = boot[36] | boot[37] << 8 | boot[38] << 16 | (uint64_t)boot[39] << 24;
  cluster_grid small = {0, 0};
  ASSERT_TRUE(grid_of(smallFat32.path(), 0, &small));
  EXPECT_EQ(small.size, 4096u);
  EXPECT_EQ(small.origin, ((boot[14] | boot[15] << 8) + boot[16] * fatSectors) * 512);
  // Bytes that hold no file system, and a FAT32 boot sector whose cluster
  // factor no FAT can have.
  const std::string noise = dir.file("noise.img");
  testsupport::write_file(noise, testsupport::random_bytes(1 << 20, 7));
  cluster_grid grid = {0, 0};
  EXPECT_FALSE(grid_of(noise, 0, &grid));
  std::vector<uint8_t> damaged = testsupport::read_file(smallFat32.path());
  damaged[13] = 3;
  const std::string bad = dir.file("bad.img");
  testsupport::write_file(bad, damaged);
  EXPECT_FALSE(grid_of(bad, 0, &grid));
}
