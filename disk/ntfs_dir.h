// The NTFS reader of found partitions: a read-only libntfs-3g mount over a
// partition's disk_desc, the scan of the master file table that lists its
// deleted files, and the undelete copy of one file. Nothing here writes to
// the partition. This header names no libntfs-3g type, so callers that use
// The Sleuth Kit may include it.
#pragma once
#include <cstdint>
#include <cstdio>

#include "disk/disk_desc.h"
#include "disk/part_desc.h"

enum { NTFS_BOOT_SECTOR_SIZE = 512 };

// The volume start-up's boot-sector check while boot_repair_mode is set:
// 1 usable (damaged values repaired in `boot`), 0 refused.
int ntfs_boot_sector_is_ntfs_tolerant(unsigned char *boot);

struct ntfs_reader;

// Mounts the partition read-only; null when libntfs-3g refuses it. With
// boot_repair_mode set the start-up sees the tolerant check's repaired boot
// sector. The reader keeps `disk` and `part`; they must outlive it.
ntfs_reader *ntfs_reader_mount(disk_desc *disk, part_desc *part, int verbose);
void ntfs_reader_unmount(ntfs_reader *reader);
// The disk the device reads through from now on.
void ntfs_reader_set_disk(ntfs_reader *reader, disk_desc *disk);

// One file the MFT scan lists.
struct ntfs_listed_file {
  uint64_t record;
  const char *path;  // folder path + "/" + name, as a listing entry names it
  const char *name;  // the file's own name
  uint64_t size;     // bytes of its unnamed data stream
  int64_t modification_time;  // seconds since 1970
  bool deleted;
};
// Answering exactly 1 stops the scan.
typedef int (*ntfs_listed_fn)(const ntfs_listed_file *file, void *user);

// Lists the free records from 12 on whose data clusters are more than 60 %
// free, or, with `list_all`, every record from 12 on. `busy` is called with 1
// before and 0 after the disk reads. Answers the number of files listed, or
// -1 when the MFT bitmap can't be opened.
int ntfs_reader_scan(ntfs_reader *reader, bool list_all, void (*busy)(int), ntfs_listed_fn listed, void *user);

// Byte offset inside the partition of the first cluster of the record's
// unnamed $DATA; 0 for a resident or unmapped start; (uint64_t)-1 when the
// record can't be read, (uint64_t)-3 when it has no $DATA.
uint64_t ntfs_reader_data_offset(ntfs_reader *reader, uint64_t record);

// Copies exactly `size` bytes of the record's unnamed $DATA: into `out`, or
// with `to_memory` into a new buffer of at most `limit` bytes stored in
// `*out_buffer` (release it with free()). Holes, unmapped runs, bytes past
// the initialized size and unreadable clusters are written as zeros.
// Answers 0 when the file was copied whole, -2 otherwise (no record, no
// data, a failed write, or a memory copy cut at `limit`).
int ntfs_reader_copy(ntfs_reader *reader, FILE *out, uint64_t record, uint64_t size, bool to_memory,
                     uint32_t limit, uint8_t **out_buffer, void (*busy)(int));
