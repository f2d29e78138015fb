// The FAT12/16/32 directory reader of a found partition and the copy of a
// listed file, also when its cluster chain was freed. Reads only.
#pragma once
#include <cstdint>
#include <cstdio>
#include <unordered_set>

#include "disk/dir/dir_listing.h"
#include "disk/fat/fat_copies.h"
#include "disk/fat/fat_dir_layout.h"

enum { FAT_DIR_MAX_CLUSTERS = 30 };

// Geometry of an opened volume, from the reader's copy of its boot sector
// (fat_geometry.h): offsets in bytes from the partition start.
struct fat_dir_geometry {
  unsigned int fat_flags;         // FLAG_FAT12, FLAG_FAT16 or neither (FAT32)
  uint32_t bytes_per_sector;      // of the boot sector
  uint32_t sectors_per_cluster;
  uint32_t cluster_size;          // bytes
  uint64_t fat_offset;            // the first FAT
  uint64_t fat_bytes;             // length of the first FAT
  uint64_t fat_entries;           // it has room for
  uint64_t root_offset;           // FAT12/16 root directory
  uint64_t root_size;
  uint64_t first_data_sector;     // in sectors of the boot sector
  uint64_t data_clusters;
  // Highest cluster number the reader follows: data clusters + 2, lowered so
  // that its FAT entry lies inside the FAT and its bytes inside the partition.
  uint32_t last_cluster;
  uint32_t root_cluster;          // FAT32
  fat_copies fats;                // absolute offsets on the disk
};

// Opens the reader on the partition's boot sector: 0, or -1 when the sector
// cannot be read.
int read_fat_boot(disk_desc *disk, const part_desc *part, dir_context *context);
void fat_boot_close(dir_context *context);
bool fat_reader_is_open(const dir_context *context);

// False (and a logged reason) when the boot sector gives no usable cluster or
// sector size, or no room for its FATs.
bool fat_dir_geometry_of(const dir_context *context, const part_desc *part, const disk_desc *disk,
                         fat_dir_geometry *geometry);

// The entries of one directory in on-disk order; cluster 0 is the root.
file_entry *fat_dir(disk_desc *disk, const part_desc *part, dir_context *context, uint64_t cluster);
file_entry *fat1x_rootdir(disk_desc *disk, const part_desc *part, dir_context *context,
                          const fat_dir_geometry *geometry);
// Parses 32-byte directory entries, long names included, with the context flags.
file_entry *fat_dir_entries_to_list(const unsigned char *buffer, uint64_t length, uint32_t flags,
                                    int64_t tz_offset);

// True when a cluster reads as directory entries: up to its first unused
// entry, each is a long-name part or a short entry whose attributes and name
// bytes a file system writes. A cluster of zeros, or of file data, is not.
bool fat_holds_dir_entries(const unsigned char *cluster, uint32_t size);

// Lists, under the folder "-ORPHAN_FILE-0000", the deleted files of the free
// clusters that hold directory entries no walk reached: the rest of a
// deleted folder whose chain was freed, found where it lies. Files whose
// first cluster is in `listed` were listed already. 1 when the callback
// stopped it, else 0.
int fat_orphan_scan(disk_desc *disk, const part_desc *part, dir_context *context,
                    const std::unordered_set<uint64_t> &listed, dir_entry_callback entry_cb, const read_gate *gate,
                    void *user);

// fat_dir_entries_to_list with the opened volume's local time offset.
file_entry *fat_entries_of(const dir_context *context, const unsigned char *buffer, uint64_t length, uint32_t flags);

// True for the end-of-chain values of the FAT kind given by `fat_flags`.
bool fat_is_eoc(unsigned int fat_flags, uint32_t value);
// Reads `length` bytes of the FAT from `at` bytes into it: the first FAT,
// the second standing in where the first cannot be trusted. False when
// neither could be read there.
bool fat_table_read(disk_desc *disk, const part_desc *part, const fat_dir_geometry *geometry, uint64_t at,
                    unsigned char *buffer, unsigned int length);
// The FAT entry of a cluster; 0 on a read error.
uint32_t get_next_cluster(disk_desc *disk, const part_desc *part, const fat_dir_geometry *geometry,
                          uint32_t cluster);

// Seconds since 1970 of a FAT date and time written in local time, given the
// volume's offset of local time (seconds west of UTC).
int64_t fat_date_to_time(uint16_t date, uint16_t time, int64_t tz_offset);

// Byte offset of a cluster inside the partition; 0 for clusters below 2.
uint64_t fat_cluster_offset(disk_desc *disk, const part_desc *part, dir_context *context, uint32_t cluster);

// Writes the `size` bytes of a listed file starting at `first_cluster` to
// `out`, or with `to_memory` into a new buffer of min(size, limit) bytes
// returned through `out_buffer` (the caller frees it with free()). Follows the
// chain; a chain freed at its first cluster continues over free clusters
// unless `contiguous_only`; a broken or looping chain continues over the
// following clusters. 0 when done or stopped by `progress`;
// DIR_COPY_UNREADABLE when a cluster of the file could not be read; -1 when
// a write failed, the memory limit was reached first, or the geometry is
// unusable.
int fat_copy_to_stream(disk_desc *disk, const part_desc *part, dir_context *context, FILE *out,
                       uint32_t first_cluster, int contiguous_only, uint64_t size, int to_memory, uint32_t limit,
                       unsigned char **out_buffer, const read_gate *gate, dir_copy_progress progress, void *user);

// The frame's copy and start offset of a listed file: its inode is its first cluster.
int fat_copy_listed(disk_desc *disk, const part_desc *part, dir_context *context, FILE *out, uint64_t inode,
                    uint64_t size, int to_memory, uint32_t limit, unsigned char **out_buffer, const read_gate *gate,
                    dir_copy_progress progress, void *user);
uint64_t fat_listed_offset(disk_desc *disk, const part_desc *part, dir_context *context, uint64_t inode);
