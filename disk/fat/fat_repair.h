// Repairs of a FAT volume that write to it: its FAT entries, its FAT copies
// and a boot sector rebuilt from what is left of the volume. They write only
// to the disk they are handed, which the caller opened for writing.
#pragma once
#include <cstdint>

#include "disk/dir/dir_listing.h"
#include "disk/io/disk_desc.h"
#include "disk/tables/part_desc.h"

// Where things lie in a FAT volume, in sectors from the partition start.
struct fat_layout {
  int upart_type;  // UP_FAT12, UP_FAT16 or UP_FAT32
  uint32_t sector_size;  // of the boot sector, which counts every other field
  uint32_t sectors_per_cluster;
  uint32_t reserved;
  uint32_t fats;
  uint32_t dir_entries;
  uint64_t fat_length;
  uint64_t total_sectors;
  uint64_t data_start;
  uint64_t clusters;  // data clusters, numbered from 2
  uint32_t root_cluster;
  uint8_t media;
};

// The layout a boot sector gives; false when the boot sector is not valid.
bool fat_layout_from_boot(disk_desc *disk, const part_desc *part, const unsigned char *boot, fat_layout *layout);

// One FAT entry, read or written in place (FAT12 entries may straddle two
// sectors). `fat_start` is the FAT's first sector, counted in the disk's
// sectors: the layout's own on every volume fat_layout_from_boot accepts,
// since its check refuses a boot sector whose sector size is not the disk's.
// 0, or 1 on a failure.
int get_fat_entry(disk_desc *disk, const part_desc *part, int upart_type, uint64_t fat_start, uint32_t cluster,
                  uint32_t *value);
int set_next_cluster(disk_desc *disk, const part_desc *part, int upart_type, uint64_t fat_start, uint32_t cluster,
                     uint32_t value);
// The cluster whose FAT32 entry points to `cluster`, or 0.
uint32_t fat32_get_prev_cluster(disk_desc *disk, const part_desc *part, uint64_t fat_start, uint32_t cluster,
                                uint64_t clusters);
// Counts the free FAT32 entries and finds the first free cluster. 0, or 1 on a read error.
int fat32_free_info(disk_desc *disk, const part_desc *part, uint64_t fat_start, uint64_t clusters,
                    uint32_t *next_free, uint32_t *free_count);

// Checks every FAT sector in all copies and writes a good copy's sector over
// the others, or clears the invalid entries when no copy is good. 0 when the
// FATs agree or were repaired, 1 otherwise.
int repair_FAT_table(disk_desc *disk, part_desc *part);
// Tests the entries of a FAT12/16 root directory up to the first bad one;
// writes nothing. The number of entries that passed, or -1 when the boot
// sector or the directory can't be read.
int FAT_init_rootdir(disk_desc *disk, part_desc *part);

// ---- boot-sector rebuild ----
// Works out a boot sector from the FATs and the sub-directory clusters:
// 0 and `boot` (one sector) filled, or 1 when the volume gives too little.
int fat_rebuild_boot_sector(disk_desc *disk, const part_desc *part, unsigned char *boot);
// The root directory as the FAT reader lists it with `boot` in place of the
// partition's first sector; nothing is written. Release with file_list_free.
file_entry *fat_list_root_with_boot(disk_desc *disk, const part_desc *part, const unsigned char *boot);
// Fills `count` 32-byte directory entries naming first-level folders that no
// root directory lists "DIR00001", "DIR00002", ..., each pointing at its cluster.
void fat32_name_orphan_dirs(const uint32_t *clusters, unsigned int count, unsigned char *entries);
// Writes the boot sector (FAT32: also its backup in sector 6). 0, or 1.
int fat_write_boot_sector(disk_desc *disk, const part_desc *part, const unsigned char *boot);
// Rebuilds and logs the new boot sector beside the current one, then does
// `action`: "list", "dump", "write" or nothing (null). 0, or 1.
int rebuild_FAT_BS(disk_desc *disk, part_desc *part, const char *action);
