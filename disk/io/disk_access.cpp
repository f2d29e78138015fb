/*
 * Carries reads and writes from a disk record down to a file descriptor. A record made here sends
 * pread and pwrite through the alignment wrappers, which call the access method's raw functions
 * kept in the private record. On the read side, a short request is repeated sector by sector, so
 * one bad sector costs only its own bytes, and failures are counted and reported to a watcher. The
 * private record also owns the handle and the set of unreadable sectors, and the clean operation
 * releases both.
 */
#include "disk/io/disk_access.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"

int disk_private_handle(const disk_desc *disk)
{
  return static_cast<const disk_private *>(disk->private_data)->handle;
}

// Loops because pread may return fewer bytes than asked. If 512 of 1024 bytes arrive before the
// end of the file, the last 512 are zeroed and 512 is returned. When nothing at all arrives, at
// the end of the file as well as on an error, the result is -1; a request for 0 bytes gives 0.
int raw_fd_pread(int handle, void *buffer, unsigned int count, uint64_t offset)
{
  unsigned char *out = static_cast<unsigned char *>(buffer);
  unsigned int done = 0;
  while (done < count) {
    const ssize_t n = ::pread(handle, out + done, count - done, (off_t)(offset + done));
    // A signal interrupted the call before any data came, so the same read is tried again.
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    done += (unsigned int)n;
  }
  if (done < count)
    memset(out + done, 0, count - done);
  return done == 0 && count != 0 ? -1 : (int)done;
}

// With 512-byte sectors, take a read of 4096 bytes at 0 where only sector 3 fails. The result is
// 1536, yet sectors 4 to 7 are in the buffer too, so a short result does not mean the rest is
// useless.
int medium_pread(disk_desc *disk, void *buffer, unsigned int count, uint64_t offset, uint64_t end)
{
  unsigned char *out = static_cast<unsigned char *>(buffer);
  disk_private *data = static_cast<disk_private *>(disk->private_data);
  const int handle = data->handle;
  const int res = raw_fd_pread(handle, out, count, offset);
  const uint64_t inside = bytes_inside(end, count, offset);
  // Only bytes before `end` count as missing. A request that runs past the medium's end comes back
  // short without any retry or failure being recorded.
  if ((uint64_t)(res < 0 ? 0 : res) >= inside)
    return res;
  // Sectors are counted from the medium's start, so a request that starts
  // inside a sector retries up to that sector's end first.
  const uint32_t sector = disk_sector_size(disk);
  // Bytes the first read did deliver are kept; the retry goes on right after them.
  uint64_t done = res > 0 ? (uint64_t)res : 0;
  int64_t first_failure = -1;
  while (done < inside) {
    const uint64_t at = offset + done;
    // At offset 700 with 512-byte sectors this is 512 - 188 = 324, which brings the next piece to
    // the boundary at 1024.
    const uint64_t to_boundary = sector - at % sector;
    const unsigned int part = (unsigned int)(inside - done < to_boundary ? inside - done : to_boundary);
    if (raw_fd_pread(handle, out + done, part, at) != (int)part) {
      // The failed read may have delivered part of the piece, so all of it is cleared.
      memset(out + done, 0, part);
      disk->read_failures++;
      disk->read_errors += range_set_add(&data->unreadable, at / sector, at / sector + 1);
      // The watcher gets the offset relative to the disk's own start, the way callers of
      // disk->pread count it, while `at` is absolute.
      if (disk->unreadable != nullptr)
        disk->unreadable(disk->unreadable_watcher, disk, at - disk->offset, part);
      if (first_failure < 0)
        first_failure = (int64_t)done;
    }
    done += part;
  }
  // This can be less than `count` at the medium's end; the bytes past it were zeroed by the first
  // read.
  if (first_failure < 0)
    return (int)inside;
  // A failure in the very first piece gives -1 instead of 0.
  return first_failure == 0 ? -1 : (int)first_failure;
}

offset_chs_text describe_offset(const disk_desc *disk, uint64_t offset)
{
  offset_chs_text res;
  res.sector = (unsigned long)(offset / disk_sector_size(disk));
  res.cylinder = offset_to_cylinder(disk, offset);
  res.head = offset_to_head(disk, offset);
  res.sector_in_track = offset_to_sector(disk, offset);
  return res;
}

static const char *read_only_mark(const disk_desc *disk)
{
  const disk_private *data = static_cast<const disk_private *>(disk->private_data);
  // A record without private data is shown as read-only too.
  return (data != nullptr && (data->mode & 2) != 0) ? "" : " (RO)";
}

const char *disk_description_common(disk_desc *disk)
{
  char size_text[100];
  size_to_unit_text(disk->disk_size, size_text);
  bounded_snprintf(disk->description_text, sizeof(disk->description_text), "Disk %s - %s - CHS %lu %u %u%s",
                   disk->device, size_text, (unsigned long)disk->chs_geometry.cylinders,
                   disk->chs_geometry.heads_per_cylinder, disk->chs_geometry.sectors_per_head, read_only_mark(disk));
  return disk->description_text;
}

const char *disk_description_short_common(disk_desc *disk)
{
  char size_text[100];
  size_to_unit_text(disk->disk_size, size_text);
  if (disk->model != nullptr)
    bounded_snprintf(disk->description_short_text, sizeof(disk->description_short_text), "Disk %s - %s%s - %s",
                     disk->device, size_text, read_only_mark(disk), disk->model);
  else
    bounded_snprintf(disk->description_short_text, sizeof(disk->description_short_text), "Disk %s - %s%s",
                     disk->device, size_text, read_only_mark(disk));
  return disk->description_short_text;
}

static int aligned_read(disk_desc *disk, void *buffer, unsigned int count, uint64_t offset)
{
  const disk_private *data = static_cast<const disk_private *>(disk->private_data);
  return align_pread(disk, data->raw_read, buffer, count, offset);
}

static int aligned_write(disk_desc *disk, const void *buffer, unsigned int count, uint64_t offset)
{
  const disk_private *data = static_cast<const disk_private *>(disk->private_data);
  // The raw read goes along because a write that covers only part of a sector must first fetch the
  // whole sector.
  return align_pwrite(disk, data->raw_read, data->raw_write, buffer, count, offset);
}

static void close_and_free_private(disk_desc *disk)
{
  // The handle and the sector set live inside the private record, so they are released before it
  // is freed. The disk record itself is not freed here.
  if (disk->private_data != nullptr) {
    close(disk_private_handle(disk));
    range_set_clear(&static_cast<disk_private *>(disk->private_data)->unreadable);
  }
  disk_private_free(disk);
}

disk_desc *disk_desc_new_opened(const char *path, const arch_ops *arch, int handle, int mode, raw_read_fn raw_read,
                                raw_write_fn raw_write)
{
  disk_desc *disk = static_cast<disk_desc *>(checked_malloc(sizeof(disk_desc)));
  disk_private *data = static_cast<disk_private *>(checked_malloc(sizeof(disk_private)));
  if (disk == nullptr || data == nullptr) {
    // Either allocation may be the one that failed; free accepts null. The handle belongs to this
    // function from the call on, so it is closed here as well.
    free(data);
    free(disk);
    close(handle);
    return nullptr;
  }
  disk_desc_reset(disk);
  disk->arch = arch;
  // A copy, so the caller's path need not outlive the record.
  disk->device = strdup(path);
  data->handle = handle;
  data->mode = mode;
  data->raw_read = raw_read;
  data->raw_write = raw_write;
  data->data_end = 0;
  disk->private_data = data;
  disk->pread = aligned_read;
  disk->pwrite = aligned_write;
  disk->description = disk_description_common;
  disk->description_short = disk_description_short_common;
  disk->clean = close_and_free_private;
  return disk;
}
