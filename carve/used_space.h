// Used-space removal: takes the clusters a healthy FAT16, FAT32 or NTFS file
// system has allocated out of a search space, so that only the space the file
// system leaves free is carved; and where the clusters of a file system lie,
// so that carving blocks keep inside them.
#pragma once
#include <cstdint>

#include "carve/search_space.h"

struct disk_desc;
struct part_desc;

// The file system's cluster size in bytes once its used clusters are removed,
// or 0 (nothing removed) for other kinds, FAT12 included, and for a volume
// whose allocation map cannot be read whole.
uint32_t remove_used_space(disk_desc *disk, part_desc *partition, search_space *space);
uint32_t fat_remove_used_space(disk_desc *disk, part_desc *partition, search_space *space);
uint32_t ntfs_remove_used_space(disk_desc *disk, part_desc *partition, search_space *space);

// The clusters of a file system: their size in bytes and the absolute offset
// at which one of them starts.
struct cluster_grid {
  uint32_t size;
  uint64_t origin;
};
// The grid of the FAT, NTFS or exFAT file system recognised at the
// partition's start, read off its boot sector; false for other kinds and for
// a boot sector whose geometry no such file system can have.
bool file_system_clusters(disk_desc *disk, const part_desc *partition, cluster_grid *grid);
