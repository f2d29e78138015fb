/*
 * Derives each region's start from the lengths of those before it (reserved sectors, FATs, root
 * folder, data), then turns cluster numbers into byte offsets from that result, so the geometry
 * must be filled first.
 */
#include "disk/fat/fat_geometry.h"

#include <cstring>

#include "disk/fat/fat_dir_layout.h"
#include "disk/fat/fat_layout.h"
#include "disk/kinds/probe_util.h"

bool fat_sector_size_usable(unsigned int n) { return n == 512 || n == 1024 || n == 2048 || n == 4096; }

bool fat_geometry_of(const unsigned char *boot, size_t size, fat_geometry *g)
{
  const fs_bytes b = fs_view(boot, size);
  memset(g, 0, sizeof(*g));
  g->sector_size = fs_le16(b, FAT_BOOT_BYTES_PER_SECTOR);
  g->sectors_per_cluster = fs_u8(b, FAT_BOOT_SECTORS_PER_CLUSTER);
  if (!fat_sector_size_usable(g->sector_size) || g->sectors_per_cluster == 0)
    return false;
  g->cluster_size = g->sector_size * g->sectors_per_cluster;
  g->fats = fs_u8(b, FAT_BOOT_FAT_COUNT);
  g->reserved = fs_le16(b, FAT_BOOT_RESERVED_SECTORS);
  const uint16_t fat_length16 = fs_le16(b, FAT_BOOT_FAT_LENGTH16);
  // The 32-bit length counts only when the 16-bit one is zero, as on FAT32.
  g->fat_length = fat_length16 != 0 ? fat_length16 : fs_le32(b, FAT32_BOOT_FAT_LENGTH);
  const uint16_t total16 = fs_le16(b, FAT_BOOT_TOTAL_SECTORS16);
  g->total_sectors = total16 != 0 ? total16 : fs_le32(b, FAT_BOOT_TOTAL_SECTORS32);
  if (g->reserved >= g->total_sectors)
    return false;
  const uint64_t root_entries = fs_le16(b, FAT_BOOT_ROOT_ENTRIES);
  // Widened first, since the product of count and length can exceed 32 bits.
  g->root_start = g->reserved + (uint64_t)g->fats * g->fat_length;
  // Rounds up to whole sectors: 20 entries take 640 bytes, so two 512-byte sectors; no entries
  // give 0.
  g->root_sectors = (root_entries * FAT_DIR_ENTRY_SIZE + g->sector_size - 1) / g->sector_size;
  g->data_start = g->root_start + g->root_sectors;
  // The comparison keeps the unsigned subtraction from wrapping; a partial last cluster is
  // dropped.
  g->data_clusters = g->total_sectors > g->data_start ? (g->total_sectors - g->data_start) / g->sectors_per_cluster : 0;
  g->root_cluster = fs_le32(b, FAT32_BOOT_ROOT_CLUSTER);
  return true;
}

uint64_t fat_geometry_cluster_offset(const fat_geometry *g, uint64_t cluster)
{
  if (cluster < 2)
    return 0;
  // Numbering starts at 2: with data_start 100 and 8 sectors per cluster, cluster 5 begins at
  // sector 124.
  return (g->data_start + (cluster - 2) * g->sectors_per_cluster) * g->sector_size;
}
