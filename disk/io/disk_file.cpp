// The runtime-descriptor access method: image files, and devices named by path.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "base/byte_read.h"
#include "disk/io/disk_access.h"
#include "disk/io/disk_desc.h"
#include "disk/io/disk_log.h"
#include "platform/block_device.h"

static const unsigned char ewf_signature[8] = {0x45, 0x56, 0x46, 0x09, 0x0D, 0x0A, 0xFF, 0x00};

// The readable end is the disk's size plus its offset, cut down to data_end when the file stops
// earlier. A data_end of 0 means no such cut. The result of medium_pread is returned unchanged,
// negative values included, unlike file_win32_pread.
static int file_pread(disk_desc *disk, void *buffer, unsigned int count, uint64_t offset)
{
  uint64_t end = disk->real_size + disk->offset;
  const uint64_t data_end = static_cast<const disk_private *>(disk->private_data)->data_end;
  if (data_end != 0 && data_end < end)
    end = data_end;
  const int res = medium_pread(disk, buffer, count, offset, end);
  // Only a request that lies wholly inside both sizes is reported when it comes back short; one
  // that runs over the end is expected to be short and stays quiet.
  if (res < (int)count && offset + count <= disk->disk_size + disk->offset && offset + count <= disk->real_size + disk->offset) {
    const offset_chs_text at = describe_offset(disk, offset);
    disk_error(disk, "file_pread(%d,%u,buffer,%lu(%u/%u/%u)) read err: %s\n", disk_private_handle(disk),
               count / disk_sector_size(disk), at.sector, at.cylinder, at.head, at.sector_in_track,
               res < 0 ? strerror(errno) : res > 0 ? "Partial read" : "read after end of file");
  }
  return res;
}

// Any short write returns -1, even when some bytes were written, so a caller cannot learn how far
// it got. write_used is set in that case too, because the medium may have changed.
static int file_pwrite(disk_desc *disk, const void *buffer, unsigned int count, uint64_t offset)
{
  const ssize_t res = ::pwrite(disk_private_handle(disk), buffer, count, (off_t)offset);
  disk->write_used = 1;
  if (res != (ssize_t)count) {
    const offset_chs_text at = describe_offset(disk, offset);
    disk_error(disk, "file_pwrite(%d,%u,buffer,%lu(%u/%u/%u)) write err %s\n", disk_private_handle(disk),
               count / disk->sector_size, at.sector, at.cylinder, at.head, at.sector_in_track,
               res < 0 ? strerror(errno) : "File truncated");
    return -1;
  }
  return (int)res;
}

static int file_nopwrite(disk_desc *disk, const void *, unsigned int count, uint64_t offset)
{
  const offset_chs_text at = describe_offset(disk, offset);
  disk_warning(disk, "file_nopwrite(%d,%u,buffer,%lu(%u/%u/%u)) write refused\n", disk_private_handle(disk),
               count / disk->sector_size, at.sector, at.cylinder, at.head, at.sector_in_track);
  return -1;
}

// This method offers no sync: the call fails with EINVAL and flushes nothing, whereas win32_sync
// calls fsync.
static int file_sync(disk_desc *)
{
  errno = EINVAL;
  return -1;
}

// The sector size of a device: what the device reports, else the first
// power of two from 512 that reads whole, else 512.
uint32_t disk_probe_sector_size(int handle)
{
  unsigned char buffer[4096];
  // Tries 512, 1024, 2048 and 4096 at offset 0. A device that accepts only whole 4096-byte sectors
  // fails the first three and answers 4096.
  for (unsigned int size = 512; size <= 4096; size *= 2) {
    if (raw_fd_pread(handle, buffer, size, 0) == (int)size)
      return size;
  }
  // 0 says that no size read whole; disk_get_sector_size_win32 turns it into 512.
  return 0;
}

uint32_t disk_get_sector_size_win32(int handle)
{
  uint32_t size = platform_device_sector_size(handle);
  if (size == 0)
    size = disk_probe_sector_size(handle);
  return size != 0 ? size : 512;
}

// A geometry that already has sectors per head is kept. When the platform reports none, one head
// and one sector keep later divisions by these counts away from zero, and the cylinder count is
// left at 0.
void disk_get_geometry_win32(chs_geometry_t *geometry, int handle)
{
  if (geometry->sectors_per_head != 0)
    return;
  uint32_t cylinders, heads, sectors;
  if (platform_device_geometry(handle, &cylinders, &heads, &sectors)) {
    geometry->cylinders = cylinders;
    geometry->heads_per_cylinder = heads;
    geometry->sectors_per_head = sectors;
    return;
  }
  geometry->cylinders = 0;
  geometry->heads_per_cylinder = 1;
  geometry->sectors_per_head = 1;
}

// Asks the platform first, then fstat, then seeks to the end. The last step matters for block
// devices, whose st_size is normally 0.
uint64_t disk_get_size_win32(int handle)
{
  const uint64_t size = platform_device_size(handle);
  if (size != 0)
    return size;
  struct stat st;
  if (fstat(handle, &st) == 0 && st.st_size > 0)
    return (uint64_t)st.st_size;
  return platform_seek_end(handle);
}

// A model already set is kept. The string is duplicated because the std::string dies with this
// call; an empty answer leaves model null.
void disk_model_query(disk_desc *disk)
{
  if (disk->model != nullptr)
    return;
  const std::string model = platform_device_model(disk->device);
  if (!model.empty())
    disk->model = strdup(model.c_str());
}

// A DOSEMU hard-disk image opens with a header giving its geometry and where
// the disk's first sector lies.
enum dosemu_field {
  // These are byte positions in the header. The numbers start at 7, 11, 15 and 19, which are not
  // multiples of four, so they are read with read_le32 rather than through a struct.
  DOSEMU_MAGIC = 0,         // "DOSEMU"
  DOSEMU_HEADS = 7,         // le32
  DOSEMU_SECTORS = 11,      // le32, per track
  DOSEMU_CYLINDERS = 15,    // le32
  DOSEMU_DATA_OFFSET = 19,  // le32, bytes before the disk's first sector
};

// Opens read-write only when asked; busy or refused exclusive opens retry without exclusivity.
static int open_cascade(const char *path, int flags, int *mode)
{
  int handle = -1;
  if ((flags & DISK_RW) != 0) {
    handle = platform_open(path, true, true);
    if (handle < 0 && (errno == EBUSY || errno == EINVAL))
      handle = platform_open(path, true, false);
    if (handle >= 0) {
      *mode = 2;
      return handle;
    }
    // With these errors the path leads to no usable device, so a read-only try is pointless. Other
    // failures, such as a refused permission, fall through to the read-only open, and mode then
    // tells the caller that writing was not obtained.
    if (errno == ENOENT || errno == ENXIO)
      return -1;
  }
  handle = platform_open(path, false, true);
  if (handle < 0 && (errno == EBUSY || errno == EINVAL))
    handle = platform_open(path, false, false);
  *mode = 0;
  return handle;
}

bool image_is_ewf(const unsigned char *head, uint64_t size)
{
  return bytes_match(head, size, 0, ewf_signature, sizeof(ewf_signature));
}

// stat follows symbolic links, so a link to an image is opened as an image. A path that stat
// cannot examine goes to the device method, which then decides whether it opens.
disk_desc *medium_open(const char *path, const arch_ops *arch, int flags)
{
  struct stat st;
  if (stat(path, &st) == 0 && S_ISREG(st.st_mode))
    return file_test_availability(path, arch, flags);
  return file_test_availability_win32(path, arch, flags);
}

disk_desc *file_test_availability(const char *path, const arch_ops *arch, int flags)
{
  int mode = 0;
  const int handle = open_cascade(path, flags, &mode);
  if (handle < 0)
    return nullptr;
  disk_desc *disk =
      disk_desc_new_opened(path, arch, handle, mode, file_pread, (mode & 2) != 0 ? file_pwrite : file_nopwrite);
  if (disk == nullptr)
    return nullptr;
  disk->sync = file_sync;
  // DISK_RW is cleared first and put back only if the open really obtained write access. A caller
  // that asked for writing must therefore look at access_mode, not at its own flags.
  disk->access_mode = (flags & ~DISK_RW) | DISK_SECTOR_RETRY;
  if ((mode & 2) != 0)
    disk->access_mode |= DISK_RW;
  disk->unit = UNIT_CHS;

  struct stat st;
  // An empty regular file does not count as a file here and takes the device branch.
  const bool is_file = fstat(handle, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  if (!is_file) {
    disk->sector_size = disk_get_sector_size_win32(handle);
    disk_get_geometry_win32(&disk->chs_geometry, handle);
    disk->real_size = disk_get_size_win32(handle);
    disk_model_query(disk);
  } else {
    disk->sector_size = 512;
    // A file shorter than a sector must not hand stack bytes to the checks below.
    unsigned char sector[512] = {};
    raw_fd_pread(handle, sector, sizeof(sector), 0);
    // The magic alone is not enough: a header with zero sectors per track is not used as a
    // geometry, and the file goes on to the checks below.
    if (bytes_match(sector, sizeof(sector), DOSEMU_MAGIC, "DOSEMU", 6) &&
        read_le32(sector, sizeof(sector), DOSEMU_SECTORS).value_or(0) != 0) {
      disk->chs_geometry.heads_per_cylinder = read_le32(sector, sizeof(sector), DOSEMU_HEADS).value_or(0);
      disk->chs_geometry.sectors_per_head = read_le32(sector, sizeof(sector), DOSEMU_SECTORS).value_or(0);
      disk->chs_geometry.cylinders = read_le32(sector, sizeof(sector), DOSEMU_CYLINDERS).value_or(0);
      // A geometry whose size does not fit in 64 bits gives no size: the open is refused below.
      disk->real_size = chs_size_bytes(512, &disk->chs_geometry);
      // The offset stays apart from real_size, and file_pread adds the two. With 128 bytes before
      // the first sector, the readable end is real_size + 128, or the file's length if that is
      // smaller.
      disk->offset = read_le32(sector, sizeof(sector), DOSEMU_DATA_OFFSET).value_or(0);
    } else if (image_is_ewf(sector, sizeof(sector))) {
      // The signature is checked before the plain-image branch, which would otherwise take the
      // container's bytes for raw disk sectors.
      disk_desc_release(disk);
      return nullptr;
    } else {
      disk->chs_geometry.cylinders = 0;
      disk->chs_geometry.heads_per_cylinder = 255;
      disk->chs_geometry.sectors_per_head = 63;
      // The size is rounded up to whole sectors: a file of 1000 bytes gives (1000 + 511) / 512 *
      // 512 = 1024. data_end keeps the true 1000, so reads stop where the file does.
      disk->real_size = ((uint64_t)st.st_size + 511) / 512 * 512;
      set_geometry_from_sector0(disk, sector);
    }
  }
  if (is_file)
    static_cast<disk_private *>(disk->private_data)->data_end = (uint64_t)st.st_size;
  disk_update_size(disk);
  // A medium that cannot hold one sector holds nothing to scan.
  if (disk->real_size == 0 || (is_file && (uint64_t)st.st_size < disk_sector_size(disk))) {
    // The file's true length is compared because real_size was rounded up: a 100-byte image has a
    // real_size of 512 yet is refused. The test for 0 also catches a DOSEMU geometry too large for
    // 64 bits.
    disk_desc_release(disk);
    return nullptr;
  }
  return disk;
}
