// The NTFS reader of found partitions: a read-only libntfs-3g mount over a
// partition's disk_desc, the scan of the master file table that lists its
// deleted files, and the undelete copy of one file. Nothing here writes to
// the partition. This header names no libntfs-3g type, so callers that use
// The Sleuth Kit may include it.
#pragma once
#include <cstdint>
#include <cstdio>

#include "disk/dir/dir_listing.h"
#include "disk/io/disk_desc.h"
#include "disk/tables/part_desc.h"

enum { NTFS_BOOT_SECTOR_SIZE = 512, NTFS_ROOT_INODE = 5 };

// The volume start-up's boot-sector check in boot repair mode:
// 1 usable (damaged values repaired in `boot`), 0 refused.
int ntfs_boot_sector_is_ntfs_tolerant(const disk_desc *disk, unsigned char *boot);

struct ntfs_reader;

// Mounts the partition read-only; null when libntfs-3g refuses it. With
// `repair` the start-up sees the tolerant check's repaired boot sector. The
// reader keeps `disk` and `part`; they must outlive it.
ntfs_reader *ntfs_reader_mount(disk_desc *disk, const part_desc *part, bool repair);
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
// free, or, with `list_all`, every record from 12 on. The disk reads are made
// inside `gate`. Answers the number of files listed, or
// -1 when the MFT bitmap can't be opened.
int ntfs_reader_scan(ntfs_reader *reader, bool list_all, const read_gate *gate, ntfs_listed_fn listed, void *user);

// The mounted volume's cluster size in bytes (as the library reads it, also
// for clusters over 64 KiB).
uint32_t ntfs_reader_cluster_size(ntfs_reader *reader);
// 1 when the cluster is in use, 0 when free, -1 when the bitmap can't tell.
int ntfs_reader_cluster_in_use(ntfs_reader *reader, int64_t cluster);

// Byte offset inside the partition of the first cluster of the record's
// unnamed $DATA; 0 for a resident or unmapped start; (uint64_t)-1 when the
// record can't be read, (uint64_t)-3 when it has no $DATA.
uint64_t ntfs_reader_data_offset(ntfs_reader *reader, uint64_t record);

// Copies exactly `size` bytes of the record's unnamed $DATA: into `out`, or
// with `to_memory` into a new buffer of at most `limit` bytes stored in
// `*out_buffer` (release it with free()). Holes, unmapped runs, bytes past
// the initialized size and unreadable clusters are written as zeros.
// `progress` (may be null) hears the bytes done after each piece; a non-zero
// answer stops the copy. Answers 0 when the file was copied whole or the
// copy was stopped, DIR_COPY_UNREADABLE when it was written whole with
// clusters the disk could not read, -2 otherwise (no record, no data, a
// failed write, or a memory copy cut at `limit`).
int ntfs_reader_copy(ntfs_reader *reader, FILE *out, uint64_t record, uint64_t size, bool to_memory,
                     uint32_t limit, uint8_t **out_buffer, const read_gate *gate, dir_copy_progress progress,
                     void *user);

// ---- the reader as the listing frame opens it ----
// DIR_PART_OK with `context` holding the mounted reader, DIR_PART_EOPEN when
// the volume can't be mounted. The context's boot_repair chooses the
// tolerant boot-sector check.
int ntfs_dir_init(disk_desc *disk, const part_desc *part, dir_context *context);
void ntfs_dir_close(dir_context *context);
void ntfs_dir_set_disk(disk_desc *disk, dir_context *context);
bool ntfs_dir_is_open(const dir_context *context);
// The engine listing: the MFT scan of every file from record 12 on, live and
// deleted, each named by the context's current directory and the entry's
// name. Answers the files listed, -1 without a reader.
int ntfs_mft_scan(disk_desc *disk, const part_desc *part, dir_context *context, dir_entry_callback entry_cb,
                  const read_gate *gate, void *user);
// ntfs_reader_data_offset and ntfs_reader_copy through a listing context.
uint64_t ntfs_data_offset(disk_desc *disk, const part_desc *part, dir_context *context, uint64_t record);
int ntfs_undelete_copy(disk_desc *disk, const part_desc *part, dir_context *context, FILE *out, uint64_t record,
                       uint64_t size, int to_memory, uint32_t limit, unsigned char **out_buffer,
                       const read_gate *gate, dir_copy_progress progress, void *user);
