// Used-space removal over the allocation maps of FAT16, FAT32 and NTFS, and
// the cluster grids of the boot sectors.
#include "carve/used_space.h"

#include <vector>

#include "disk/io/disk_desc.h"
#include "disk/fat/fat_geometry.h"
#include "disk/fat/fat_layout.h"
#include "disk/kinds/fs_kind.h"
#include "disk/kinds/fs_checks.h"
#include "disk/ntfs/ntfs_dir.h"
#include "disk/ntfs/ntfs_layout.h"
#include "disk/tables/part_desc.h"
#include "disk/kinds/probe_util.h"

namespace {

enum { FAT_TABLE_CHUNK = 64 * 1024 };

// exFAT boot-sector fields (log2 of the sector and cluster sizes, the
// cluster heap's first sector).
enum { EXFAT_HEAP_OFFSET = 88, EXFAT_SECTOR_SHIFT = 108, EXFAT_CLUSTER_SHIFT = 109 };
// NTFS codes sectors per cluster from 240 on as 2^(256 - code).
enum { NTFS_SHIFTED_CLUSTER_CODE = 240, NTFS_MAX_CLUSTER_SHIFT = 16 };

// Runs of used clusters, merged as they are met and removed only once the
// whole map was read, so a map that cannot be read leaves the space whole.
struct used_runs {
  std::vector<std::pair<uint64_t, uint64_t>> ranges;  // absolute first and last byte
  void add(uint64_t first, uint64_t last)
  {
    if (!ranges.empty() && ranges.back().second + 1 == first)
      ranges.back().second = last;
    else
      ranges.emplace_back(first, last);
  }
  void remove_from(search_space *space) const
  {
    for (const auto &range : ranges)
      search_space_remove(space, range.first, range.second);
  }
};

bool usable_sector_size(unsigned int n) { return n == 512 || n == 1024 || n == 2048 || n == 4096; }
bool usable_cluster_factor(unsigned int n) { return n >= 1 && n <= 128 && (n & (n - 1)) == 0; }

// The FAT geometry of the boot sector, checked: false when it gives no
// volume, or one that would reach past the partition or its FAT.
bool fat_layout_of(const unsigned char *boot, const part_desc *partition, unsigned int entry_bits,
                   fat_geometry *layout)
{
  fat_geometry g;
  if (!fat_geometry_of(boot, FAT_BUFFER_SIZE, &g) || !usable_cluster_factor(g.sectors_per_cluster))
    return false;
  uint64_t total = g.total_sectors;
  const uint64_t partition_sectors = partition->part_size / g.sector_size;
  if (total > partition_sectors)
    total = partition_sectors;
  if (g.fat_length == 0 || g.data_start >= total)
    return false;
  uint64_t clusters = (total - g.data_start) / g.sectors_per_cluster;
  // Entries the FAT has room for, after the two reserved ones.
  const uint64_t capacity = fat_geometry_fat_entries(&g, entry_bits);
  if (capacity < 2)
    return false;
  if (clusters > capacity - 2)
    clusters = capacity - 2;
  g.data_clusters = clusters;
  *layout = g;
  return true;
}

// Walks the FAT entries of clusters 2 to clusters + 1; a non-zero entry is a
// used cluster.
void fat_walk(disk_desc *disk, const part_desc *partition, const fat_geometry &layout, unsigned int entry_bytes,
              used_runs *runs)
{
  std::vector<unsigned char> table(FAT_TABLE_CHUNK);
  const uint64_t entries_per_chunk = FAT_TABLE_CHUNK / entry_bytes;
  uint64_t loaded = UINT64_MAX;
  for (uint64_t n = 2; n < layout.data_clusters + 2; n++) {
    const uint64_t chunk = n / entries_per_chunk;
    if (chunk != loaded) {
      // Entries that cannot be read count as free: they stay to be carved.
      disk->pread(disk, table.data(), FAT_TABLE_CHUNK,
                  partition->part_offset + fat_geometry_fat_offset(&layout) + chunk * FAT_TABLE_CHUNK);
      loaded = chunk;
    }
    const fs_bytes b = fs_view(table.data(), table.size());
    const size_t at = (size_t)(n % entries_per_chunk) * entry_bytes;
    const uint32_t entry = entry_bytes == 2 ? fs_le16(b, at) : fs_le32(b, at) & 0x0FFFFFFF;
    if (entry == 0)
      continue;
    const uint64_t first = partition->part_offset + fat_geometry_cluster_offset(&layout, n);
    runs->add(first, first + layout.cluster_size - 1);
  }
}

}  // namespace

uint32_t fat_remove_used_space(disk_desc *disk, part_desc *partition, search_space *space)
{
  unsigned char boot[3 * FAT_BUFFER_SIZE];
  if (disk->pread(disk, boot, sizeof(boot), partition->part_offset) != (int)sizeof(boot))
    return 0;
  const bool fat16 = partition->upart_type == UP_FAT16;
  fat_geometry layout;
  if (!fat_layout_of(boot, partition, fat16 ? 16 : 32, &layout))
    return 0;
  used_runs runs;
  // FAT16's boot sector, FATs and root folder hold no file data; FAT32 keeps
  // its reserved sectors and FATs, and its root folder lies in clusters.
  if (fat16)
    runs.add(partition->part_offset, partition->part_offset + fat_geometry_data_offset(&layout) - 1);
  fat_walk(disk, partition, layout, fat16 ? 2 : 4, &runs);
  runs.remove_from(space);
  return layout.cluster_size;
}

uint32_t ntfs_remove_used_space(disk_desc *disk, part_desc *partition, search_space *space)
{
  ntfs_reader *reader = ntfs_reader_mount(disk, partition, false);
  // A volume that cannot be mounted keeps all its space for carving.
  if (reader == nullptr)
    return 0;
  unsigned char boot[NTFS_BUFFER_SIZE];
  uint32_t cluster_size = 0;
  if (disk->pread(disk, boot, sizeof(boot), partition->part_offset) == (int)sizeof(boot))
    cluster_size = ntfs_reader_cluster_size(reader);
  if (cluster_size == 0) {
    ntfs_reader_unmount(reader);
    return 0;
  }
  // The boot sector's count, never past the partition's end.
  const uint64_t sectors = fs_le64(fs_view(boot, sizeof(boot)), NTFS_BOOT_TOTAL_SECTORS);
  const unsigned int sector_size = ntfs_boot_sector_size(boot);
  uint64_t bytes = partition->part_size;
  if (sector_size != 0 && sectors <= bytes / sector_size)
    bytes = sectors * sector_size;
  const uint64_t clusters = bytes / cluster_size;
  used_runs runs;
  for (uint64_t n = 0; n < clusters; n++) {
    const int used = ntfs_reader_cluster_in_use(reader, (int64_t)n);
    if (used < 0) {
      ntfs_reader_unmount(reader);
      return 0;
    }
    if (used == 1) {
      const uint64_t first = partition->part_offset + n * cluster_size;
      runs.add(first, first + cluster_size - 1);
    }
  }
  ntfs_reader_unmount(reader);
  runs.remove_from(space);
  return cluster_size;
}

uint32_t remove_used_space(disk_desc *disk, part_desc *partition, search_space *space)
{
  switch (partition->upart_type) {
  case UP_FAT16:
  case UP_FAT32:
    return fat_remove_used_space(disk, partition, space);
  case UP_NTFS:
    return ntfs_remove_used_space(disk, partition, space);
  default:
    return 0;
  }
}

namespace {

bool fat_clusters(const unsigned char *boot, const part_desc *partition, cluster_grid *grid)
{
  const unsigned int bits = partition->upart_type == UP_FAT12 ? 12 : partition->upart_type == UP_FAT16 ? 16 : 32;
  fat_geometry layout;
  if (!fat_layout_of(boot, partition, bits, &layout))
    return false;
  grid->size = layout.cluster_size;
  grid->origin = partition->part_offset + fat_geometry_data_offset(&layout);
  return true;
}

bool ntfs_clusters(const unsigned char *boot, const part_desc *partition, cluster_grid *grid)
{
  const fs_bytes b = fs_view(boot, NTFS_BUFFER_SIZE);
  const unsigned int sector_size = fs_le16(b, NTFS_BOOT_BYTES_PER_SECTOR);
  const unsigned int code = fs_u8(b, NTFS_BOOT_SECTORS_PER_CLUSTER);
  if (!usable_sector_size(sector_size))
    return false;
  uint64_t sectors = code;
  if (code >= NTFS_SHIFTED_CLUSTER_CODE && 256 - code <= NTFS_MAX_CLUSTER_SHIFT)
    sectors = 1ULL << (256 - code);
  else if (!usable_cluster_factor(code))
    return false;
  grid->size = (uint32_t)(sectors * sector_size);
  grid->origin = partition->part_offset;
  return true;
}

// A FAT32 boot sector by its own layout, whatever its cluster count: the
// kind table takes a FAT with fewer clusters than FAT32's usual minimum for a
// FAT16 and then refuses it, but formatting tools make such volumes when asked.
bool fat32_layout_marked(const unsigned char *boot)
{
  const fs_bytes b = fs_view(boot, FAT_BUFFER_SIZE);
  return fs_le16(b, FAT_BOOT_MARKER) == FAT_BOOT_MARKER_VALUE && fs_le16(b, FAT_BOOT_FAT_LENGTH16) == 0 &&
         fs_le16(b, FAT_BOOT_ROOT_ENTRIES) == 0 && fs_le32(b, FAT32_BOOT_FAT_LENGTH) != 0 &&
         fs_match(b, FAT32_BOOT_FS_TYPE, "FAT32   ", 8);
}

bool exfat_clusters(const unsigned char *boot, const part_desc *partition, cluster_grid *grid)
{
  const fs_bytes b = fs_view(boot, EXFAT_BUFFER_SIZE);
  const unsigned int sector_shift = fs_u8(b, EXFAT_SECTOR_SHIFT);
  const unsigned int cluster_shift = fs_u8(b, EXFAT_CLUSTER_SHIFT);
  // The sizes exFAT allows: sectors of 512 bytes to 4 KiB, clusters up to 32 MiB.
  if (sector_shift < 9 || sector_shift > 12 || cluster_shift > 25 - sector_shift)
    return false;
  grid->size = 1U << (sector_shift + cluster_shift);
  grid->origin = partition->part_offset + ((uint64_t)fs_le32(b, EXFAT_HEAP_OFFSET) << sector_shift);
  return true;
}

}  // namespace

bool file_system_clusters(disk_desc *disk, const part_desc *partition, cluster_grid *grid)
{
  // A partition no table check has looked into (an image file taken whole)
  // is probed here, on a copy: what the partition says of itself stays as
  // its table gave it.
  part_desc probed;
  part_desc_copy(&probed, partition);
  if (probed.upart_type == UP_UNK)
    fs_kind_probe(disk, &probed);
  bool (*grid_of)(const unsigned char *, const part_desc *, cluster_grid *) = nullptr;
  switch (probed.upart_type) {
  case UP_FAT12:
  case UP_FAT16:
  case UP_FAT32:
    grid_of = fat_clusters;
    break;
  case UP_NTFS:
    grid_of = ntfs_clusters;
    break;
  case UP_EXFAT:
    grid_of = exfat_clusters;
    break;
  default:
    break;
  }
  unsigned char boot[FAT_BUFFER_SIZE];
  static_assert(NTFS_BUFFER_SIZE == FAT_BUFFER_SIZE && EXFAT_BUFFER_SIZE == FAT_BUFFER_SIZE, "one boot sector");
  if (disk->pread(disk, boot, sizeof(boot), probed.part_offset) != (int)sizeof(boot))
    return false;
  if (grid_of == nullptr && probed.upart_type == UP_UNK && fat32_layout_marked(boot)) {
    probed.upart_type = UP_FAT32;
    grid_of = fat_clusters;
  }
  return grid_of != nullptr && grid_of(boot, &probed, grid);
}
