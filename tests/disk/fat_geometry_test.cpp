/*
 * Checks that a FAT boot sector is turned into the right byte offsets and cluster count, by
 * comparing the results with figures worked out by hand. boot_of writes chosen field values into
 * 512 zeroed bytes, fat_geometry_of parses them into a fat_geometry, and the offset functions then
 * read that struct, so the parse has to succeed first. One test covers ordinary layouts, the other
 * covers values that must be refused or that strain the arithmetic.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "disk/fat/fat_geometry.h"
#include "tests/disk/fs_test_disk.h"

namespace {

// The boot-sector fields the geometry reads, written at their offsets.
struct BootFields {
  uint16_t bytes_per_sector;
  uint8_t sectors_per_cluster;
  uint16_t reserved;
  uint8_t fats;
  uint16_t root_entries;
  // Zero here and in fat_length16 hands over to the 32-bit fields, as in the FAT16 case, where
  // total16 is 0 and total32 is 131072.
  uint16_t total16;
  uint16_t fat_length16;
  uint32_t total32;
  uint32_t fat_length32;
};

std::vector<uint8_t> boot_of(const BootFields &f)
{
  std::vector<uint8_t> b(512, 0);
  put_le16(b, 11, f.bytes_per_sector);
  b[13] = f.sectors_per_cluster;
  put_le16(b, 14, f.reserved);
  b[16] = f.fats;
  put_le16(b, 17, f.root_entries);
  put_le16(b, 19, f.total16);
  put_le16(b, 22, f.fat_length16);
  put_le32(b, 32, f.total32);
  put_le32(b, 36, f.fat_length32);
  // The root folder's first cluster on FAT32. As 2 is the lowest cluster number, root_offset
  // equals the start of the data in the FAT32 cases.
  put_le32(b, 44, 2);
  put_le16(b, 510, 0xAA55);
  return b;
}

}  // namespace

TEST(FatGeometry, OffsetsInTheBootSectorsOwnSectors)
{
  const struct {
    const char *name;
    BootFields fields;
    // data_start counts the volume's own sectors, the offsets count bytes. For the floppy, the
    // root starts at sector 1 + 2 * 9 = 19 and its 224 * 32 bytes fill 14 sectors, so data starts
    // at 33 and 2880 - 33 = 2847 clusters remain.
    uint64_t fat_offset, root_offset, root_bytes, data_start, data_clusters;
    uint32_t cluster;
    uint64_t cluster_offset;
  } cases[] = {
      {"FAT12 floppy", {512, 1, 1, 2, 224, 2880, 9, 0, 0}, 512, 19 * 512, 14 * 512, 33, 2847, 3, 34 * 512},
      {"FAT16", {512, 4, 4, 2, 512, 0, 128, 131072, 0}, 4 * 512, 260 * 512, 32 * 512, 292, 32695, 10, 324 * 512},
      {"FAT32", {512, 8, 32, 2, 0, 0, 0, 1048576, 1024}, 32 * 512, 2080 * 512, 0, 2080, 130812, 2, 2080 * 512},
      // Sectors larger than a 512-byte disk's: the root folder takes fewer of them.
      {"FAT16, 2048-byte sectors", {2048, 2, 1, 2, 512, 20000, 20, 0, 0}, 2048, 41 * 2048, 8 * 2048, 49, 9975, 7,
       59 * 2048},
      {"FAT32, 4096-byte sectors", {4096, 1, 32, 2, 0, 0, 0, 262144, 256}, 32 * 4096, 544 * 4096, 0, 544, 261600, 5,
       547 * 4096},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> boot = boot_of(c.fields);
    fat_geometry g;
    ASSERT_TRUE(fat_geometry_of(boot.data(), boot.size(), &g));
    EXPECT_EQ(fat_geometry_fat_offset(&g), c.fat_offset);
    EXPECT_EQ(fat_geometry_root_offset(&g), c.root_offset);
    EXPECT_EQ(fat_geometry_root_bytes(&g), c.root_bytes);
    EXPECT_EQ(g.data_start, c.data_start);
    EXPECT_EQ(g.data_clusters, c.data_clusters);
    EXPECT_EQ(fat_geometry_cluster_offset(&g, 2), c.data_start * c.fields.bytes_per_sector);
    EXPECT_EQ(fat_geometry_cluster_offset(&g, c.cluster), c.cluster_offset);
    // Clusters are numbered from 2, so 1 has no place in the data area and gives 0.
    EXPECT_EQ(fat_geometry_cluster_offset(&g, 1), 0u);
  }
}

TEST(FatGeometry, HostileBootSectors)
{
  const struct {
    const char *name;
    BootFields fields;
  } refused[] = {
      {"no sectors per cluster", {512, 0, 1, 2, 224, 2880, 9, 0, 0}},
      {"no sector size", {0, 1, 1, 2, 224, 2880, 9, 0, 0}},
      {"a sector size no disk has", {513, 1, 1, 2, 224, 2880, 9, 0, 0}},
      {"reserved sectors past the end", {512, 1, 4000, 2, 224, 2880, 9, 0, 0}},
      {"no sector count", {512, 1, 1, 2, 224, 0, 9, 0, 0}},
  };
  for (const auto &c : refused) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> boot = boot_of(c.fields);
    fat_geometry g;
    EXPECT_FALSE(fat_geometry_of(boot.data(), boot.size(), &g));
  }

  // Every field at its largest: the FATs reach past the volume, so it holds
  // no clusters, and no offset wraps.
  const std::vector<uint8_t> largest = boot_of({4096, 255, 0xFFFF, 255, 0xFFFF, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF});
  fat_geometry g;
  ASSERT_TRUE(fat_geometry_of(largest.data(), largest.size(), &g));
  EXPECT_EQ(g.data_clusters, 0u);
  // The root's 65535 * 32 bytes take 511 whole sectors and part of another, hence the final + 1.
  const unsigned __int128 data_start = 0xFFFFull + 255ull * 0xFFFFFFFFull + 0xFFFFull * 32 / 4096 + 1;
  EXPECT_EQ(g.data_start, (uint64_t)data_start);
  const unsigned __int128 last = (data_start + (unsigned __int128)(0xFFFFFFFFull - 2) * 255) * 4096;
  EXPECT_EQ(fat_geometry_cluster_offset(&g, 0xFFFFFFFF), (uint64_t)last);
  // Compared at 128 bits to prove that the value, just under 2^53, fits in 64; the narrowing cast
  // in the previous check could hide a wrap.
  EXPECT_EQ((unsigned __int128)fat_geometry_cluster_offset(&g, 0xFFFFFFFF), last);

  // A boot sector cut short reads its missing fields as zero.
  EXPECT_FALSE(fat_geometry_of(largest.data(), 12, &g));
}
