// The device access method: whole disks and mounted partitions.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "disk/io/disk_access.h"
#include "disk/io/disk_desc.h"
#include "disk/io/disk_log.h"
#include "platform/block_device.h"

// The caller gets a byte count that is never negative: a failed read comes back as 0, the same
// answer as a read that finds nothing. real_size is the end handed to medium_pread, while the
// message test uses disk_size. A short read is reported if some bytes arrived or if it began below
// disk_size, so a read that starts at or past disk_size and gets nothing stays quiet.
static int file_win32_pread(disk_desc *disk, void *buffer, unsigned int count, uint64_t offset)
{
  const int read = medium_pread(disk, buffer, count, offset, disk->real_size);
  const int res = read < 0 ? 0 : read;
  if (res < (int)count && (res > 0 || offset < disk->disk_size)) {
    const offset_chs_text at = describe_offset(disk, offset);
    disk_error(disk, "file_win32_pread(%d,%u,buffer,%lu(%u/%u/%u)) read err: %s\n", disk_private_handle(disk),
               count / disk->sector_size, at.sector, at.cylinder, at.head, at.sector_in_track,
               res > 0 ? "Partial read" : "read after end of file");
  }
  return res;
}

// A failed write returns 0 and a partial one its byte count, so callers must compare the result
// with count. write_used is set before the result is looked at, so even a failed attempt marks the
// disk.
static int file_win32_pwrite(disk_desc *disk, const void *buffer, unsigned int count, uint64_t offset)
{
  const ssize_t res = ::pwrite(disk_private_handle(disk), buffer, count, (off_t)offset);
  disk->write_used = 1;
  if (res != (ssize_t)count) {
    const offset_chs_text at = describe_offset(disk, offset);
    disk_error(disk, "file_win32_pwrite(%u,%u,buffer,%lu(%u/%u/%u)) write err\n", (unsigned)disk_private_handle(disk),
               count / disk->sector_size, at.sector, at.cylinder, at.head, at.sector_in_track);
  }
  return res < 0 ? 0 : (int)res;
}

// Takes the place of file_win32_pwrite on a disk opened read-only. It returns -1 and leaves
// write_used alone, since nothing reached the medium.
static int file_win32_nopwrite(disk_desc *disk, const void *, unsigned int count, uint64_t offset)
{
  const offset_chs_text at = describe_offset(disk, offset);
  disk_warning(disk, "file_win32_nopwrite(%d,%u,buffer,%lu(%u/%u/%u)) write refused\n", disk_private_handle(disk),
               count / disk->sector_size, at.sector, at.cylinder, at.head, at.sector_in_track);
  return -1;
}

static int win32_sync(disk_desc *disk)
{
  return fsync(disk_private_handle(disk)) == 0 ? 0 : -1;
}

disk_desc *file_test_availability_win32(const char *path, const arch_ops *arch, int flags)
{
  const bool read_write = (flags & DISK_RW) != 0;
  const int handle = platform_open(path, read_write, false);
  if (handle < 0)
    return nullptr;
  // The private mode is 1 read-only or 3 read-write; bit 2 marks read-write.
  disk_desc *disk = disk_desc_new_opened(path, arch, handle, read_write ? 3 : 1, file_win32_pread,
                                         read_write ? file_win32_pwrite : file_win32_nopwrite);
  if (disk == nullptr)
    return nullptr;
  disk->sync = win32_sync;
  // DISK_SECTOR_RETRY tells the read cache that a short read was already retried sector by sector,
  // so read_miss skips its own salvage loop.
  disk->access_mode = (read_write ? flags : (flags & ~DISK_RW)) | DISK_SECTOR_RETRY;
  // This falls back to 512 rather than 0, which the divisions by sector_size in the read and write
  // messages depend on.
  disk->sector_size = disk_get_sector_size_win32(handle);
  disk_get_geometry_win32(&disk->chs_geometry, handle);
  disk->real_size = disk_get_size_win32(handle);
  disk_model_query(disk);
  disk_update_size(disk);
  // A medium that cannot hold one sector holds nothing to scan.
  if (disk->real_size < disk_sector_size(disk)) {
    disk_desc_release(disk);
    return nullptr;
  }
  return disk;
}
