// Where the parts of a FAT volume lie, worked out once from its boot sector
// for the reader, the repairs and used-space removal alike. Every count is in
// the file system's own sectors, the boot sector's bytes per sector: they are
// the unit its offsets were written in, whatever sector size the disk that
// now holds the volume reports.
#pragma once
#include <cstddef>
#include <cstdint>

struct fat_geometry {
  uint32_t sector_size;          // bytes, from the boot sector
  uint32_t sectors_per_cluster;
  uint32_t cluster_size;         // bytes
  uint32_t fats;
  uint64_t reserved;             // sectors before the first FAT
  uint64_t fat_length;           // sectors of one FAT
  uint64_t root_start;           // FAT12/16 root folder, behind the FATs
  uint64_t root_sectors;         // 0 on FAT32
  uint64_t data_start;           // cluster 2
  uint64_t total_sectors;        // as the boot sector counts them
  uint64_t data_clusters;        // whole clusters from data_start to total_sectors
  uint32_t root_cluster;         // FAT32
};

// The sector sizes a FAT volume can have.
bool fat_sector_size_usable(unsigned int bytes);

// False when `boot` (`size` bytes) gives no volume: a sector size no volume
// has, no sectors per cluster, or FATs that would start at or past the
// volume's end.
bool fat_geometry_of(const unsigned char *boot, size_t size, fat_geometry *geometry);

// Bytes from the partition start.
inline uint64_t fat_geometry_fat_offset(const fat_geometry *g) { return g->reserved * g->sector_size; }
inline uint64_t fat_geometry_fat_bytes(const fat_geometry *g) { return g->fat_length * g->sector_size; }
inline uint64_t fat_geometry_root_offset(const fat_geometry *g) { return g->root_start * g->sector_size; }
inline uint64_t fat_geometry_root_bytes(const fat_geometry *g) { return g->root_sectors * g->sector_size; }
inline uint64_t fat_geometry_data_offset(const fat_geometry *g) { return g->data_start * g->sector_size; }
// 0 for the clusters below 2, which have no place.
uint64_t fat_geometry_cluster_offset(const fat_geometry *g, uint64_t cluster);

// Entries of `entry_bits` (12, 16 or 32) that one FAT has room for, the two
// reserved ones included.
inline uint64_t fat_geometry_fat_entries(const fat_geometry *g, unsigned int entry_bits)
{
  return fat_geometry_fat_bytes(g) * 8 / entry_bits;
}
