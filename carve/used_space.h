// Used-space removal: takes the clusters a healthy FAT16, FAT32 or NTFS file
// system has allocated out of a search space, so that only the space the file
// system leaves free is carved.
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
