// Shared pieces of the two access methods: the private record and the raw
// descriptor reads and writes.
#pragma once
#include <cstdint>

#include "disk/io/disk_desc.h"
#include "disk/io/range_set.h"

struct disk_private {
  int handle;
  int mode;  // the open mode; bit 2 marks read-write
  raw_read_fn raw_read;    // the method's own reads and writes, under the alignment wrappers
  raw_write_fn raw_write;
  // Where the medium's own bytes end (an image file's length): what lies
  // past it up to a whole sector is padding, never a sector that failed.
  // 0 for none.
  uint64_t data_end;
  range_set unreadable;  // the sectors that failed, each counted once in read_errors
};

int disk_private_handle(const disk_desc *disk);

// Reads at an absolute offset. Whatever could not be read is zero-filled, so
// no stale bytes ever reach a caller. Returns the bytes read, or -1.
int raw_fd_pread(int handle, void *buffer, unsigned int count, uint64_t offset);
// A method's read of the medium: the request at once, and when that comes
// back short of `end` (the medium's end, absolute), the rest again sector by
// sector, so that only sectors that really fail are zero-filled. Each such
// sector is counted in disk->read_failures, and in disk->read_errors the
// first time it fails. Returns the bytes before the first
// failed sector (the whole request when none failed), or -1 when the first
// failed; every sector that could be read is in the buffer all the same.
int medium_pread(disk_desc *disk, void *buffer, unsigned int count, uint64_t offset, uint64_t end);
// How many of the `count` bytes at `offset` lie before `end`.
inline uint64_t bytes_inside(uint64_t end, unsigned int count, uint64_t offset)
{
  return offset < end ? (end - offset < count ? end - offset : count) : 0;
}

// Sector number, cylinder, head and sector of an offset, for the log lines.
struct offset_chs_text {
  unsigned long sector;
  uint32_t cylinder, head, sector_in_track;
};
offset_chs_text describe_offset(const disk_desc *disk, uint64_t offset);

// Descriptions common to both methods: "Disk <path> - <size> - CHS c h s[ (RO)]".
const char *disk_description_common(disk_desc *disk);
const char *disk_description_short_common(disk_desc *disk);

// Fills a freshly allocated record with what both methods share: the private
// record with the method's raw reads and writes, aligned pread and pwrite
// operations over them, the common descriptions, and a clean operation that
// closes the handle (so disk_desc_release undoes a refused open). Null, the
// handle closed, when there is no memory for the records.
disk_desc *disk_desc_new_opened(const char *path, const arch_ops *arch, int handle, int mode, raw_read_fn raw_read,
                                raw_write_fn raw_write);

// Device queries, in the fallback order the platform's device-control calls had.
uint32_t disk_probe_sector_size(int handle);
uint32_t disk_get_sector_size_win32(int handle);
void disk_get_geometry_win32(chs_geometry_t *geometry, int handle);
uint64_t disk_get_size_win32(int handle);
void disk_model_query(disk_desc *disk);
