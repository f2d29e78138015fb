// The device libntfs-3g reads an NTFS partition through, and the read-only
// mount over it. Writes never reach the disk: the device refuses them.
#include <cstdlib>
#include <fcntl.h>
#include <cstring>
#include <mutex>
#include <new>

#include "base/alloc.h"
#include "disk/io/disk_log.h"
#include "disk/kinds/fs_checks.h"
#include "disk/ntfs/ntfs_layout.h"
#include "disk/ntfs/ntfs_reader.h"
#include "disk/kinds/probe_util.h"

namespace {

const unsigned int READ_CHUNK = 1u << 24;

ntfs_device_disk_private *device_private(struct ntfs_device *dev)
{
  return static_cast<ntfs_device_disk_private *>(dev->d_private);
}

}  // namespace

bool ntfs_device_read(ntfs_device_disk_private *priv, void *buffer, s64 count, s64 offset)
{
  if (count < 0 || offset < 0)
    return false;
  uint8_t *out = static_cast<uint8_t *>(buffer);
  // The boot sector shown in place of the disk's is not read from the disk,
  // where it may be unreadable.
  s64 done = 0;
  if (priv->repair && offset < NTFS_BOOT_SECTOR_SIZE) {
    done = (s64)min_u64((uint64_t)count, NTFS_BOOT_SECTOR_SIZE - (uint64_t)offset);
    memcpy(out, priv->boot + offset, (size_t)done);
  }
  // A chunk that failed holds every sector the disk could read, zeros in the
  // others: the chunks after it are read all the same.
  bool whole = true;
  while (done < count) {
    const unsigned int chunk = (unsigned int)min_u64((uint64_t)(count - done), READ_CHUNK);
    const int got = priv->disk->pread(priv->disk, out + done, chunk, priv->part->part_offset + offset + done);
    if (got != (int)chunk)
      whole = false;
    done += chunk;
  }
  ntfs_stand_in_apply(&priv->stand_in, (uint64_t)offset, out, (uint64_t)count);
  return whole;
}

namespace {

int io_open(struct ntfs_device *dev, int flags)
{
  if (NDevOpen(dev)) {
    errno = EBUSY;
    return -1;
  }
  if ((flags & O_ACCMODE) == O_RDONLY)
    NDevSetReadOnly(dev);
  else
    NDevClearReadOnly(dev);
  NDevSetOpen(dev);
  return 0;
}

int io_close(struct ntfs_device *dev)
{
  if (!NDevOpen(dev)) {
    errno = EBADF;
    return -1;
  }
  NDevClearOpen(dev);
  return 0;
}

s64 io_seek(struct ntfs_device *dev, s64 offset, int whence)
{
  ntfs_device_disk_private *priv = device_private(dev);
  switch (whence) {
  case SEEK_SET:
    priv->position = (uint64_t)offset;
    break;
  case SEEK_CUR:
    priv->position += (uint64_t)offset;
    break;
  case SEEK_END:
    priv->position = priv->part->part_size + (uint64_t)offset;
    break;
  default:
    break;
  }
  return (s64)priv->position;
}

s64 io_read(struct ntfs_device *dev, void *buffer, s64 count)
{
  ntfs_device_disk_private *priv = device_private(dev);
  if (!ntfs_device_read(priv, buffer, count, (s64)priv->position))
    return 0;
  priv->position += (uint64_t)count;
  return count;
}

s64 io_pread(struct ntfs_device *dev, void *buffer, s64 count, s64 offset)
{
  return ntfs_device_read(device_private(dev), buffer, count, offset) ? count : 0;
}

// The partition is only ever read: a write is refused, whatever the mount asks.
s64 io_write(struct ntfs_device *, const void *, s64)
{
  errno = EROFS;
  return -1;
}

s64 io_pwrite(struct ntfs_device *, const void *, s64, s64)
{
  errno = EROFS;
  return -1;
}

int io_sync(struct ntfs_device *) { return 0; }

int io_stat(struct ntfs_device *dev, struct stat *)
{
  disk_warning(device_private(dev)->disk, "ntfs_device_disk_io_stat() unimplemented\n");
  errno = ENOTSUP;
  return -1;
}

int io_ioctl(struct ntfs_device *dev, unsigned long, void *)
{
  disk_warning(device_private(dev)->disk, "ntfs_device_disk_io_ioctl() unimplemented\n");
  errno = ENOTSUP;
  return -1;
}

// libntfs-3g keeps one message handler and one level mask for the whole
// process: a message of its own cannot say which disk it is about, and
// changing either while another thread mounts a volume would race. So its
// messages are discarded, set up once; what a reader has to say about a disk
// it says on that disk's log.
void discard_library_messages()
{
  static std::once_flag once;
  std::call_once(once, [] { ntfs_log_set_handler(ntfs_log_handler_null); });
}

bool looks_like_ntfs_boot(const unsigned char *boot)
{
  const fs_bytes b = fs_view(boot, NTFS_BOOT_SECTOR_SIZE);
  return fs_match(b, NTFS_BOOT_OEM_ID, "NTFS    ", 8) && fs_le16(b, NTFS_BOOT_MARKER) == 0xAA55;
}

// A boot sector the disk cannot read, or one wiped: the copy in the
// partition's last sector describes the same volume and is shown in its place.
void use_backup_boot_sector(ntfs_device_disk_private *priv)
{
  unsigned char boot[NTFS_BOOT_SECTOR_SIZE];
  const uint64_t size = priv->part->part_size;
  if ((ntfs_device_read(priv, boot, sizeof boot, 0) && looks_like_ntfs_boot(boot)) || size < 2 * sizeof boot)
    return;
  if (!ntfs_device_read(priv, boot, sizeof boot, (s64)(size - sizeof boot)) || !looks_like_ntfs_boot(boot))
    return;
  memcpy(priv->boot, boot, sizeof boot);
  priv->repair = true;
  disk_info(priv->disk, "NTFS: using the backup boot sector\n");
}

bool read_volume(void *context, uint8_t *buffer, uint32_t length, uint64_t offset)
{
  return ntfs_device_read(static_cast<ntfs_device_disk_private *>(context), buffer, length, (s64)offset);
}

}  // namespace

struct ntfs_device_operations ntfs_device_disk_io_ops = {
    io_open, io_close, io_seek, io_read, io_write, io_pread, io_pwrite, io_sync, io_stat, io_ioctl,
};

ntfs_reader *ntfs_reader_mount(disk_desc *disk, const part_desc *part, bool repair)
{
  discard_library_messages();
  ntfs_device_disk_private *priv =
      static_cast<ntfs_device_disk_private *>(checked_malloc(sizeof(ntfs_device_disk_private)));
  if (priv == nullptr)
    return nullptr;
  priv->disk = disk;
  priv->part = part;
  priv->position = 0;
  priv->repair = false;
  if (repair && ntfs_device_read(priv, priv->boot, NTFS_BOOT_SECTOR_SIZE, 0)) {
    // A refused sector is shown as the disk holds it, so the library refuses it too.
    priv->repair = ntfs_boot_sector_is_ntfs_tolerant(priv->disk, priv->boot) == 1;
  }
  if (!priv->repair)
    use_backup_boot_sector(priv);
  priv->stand_in.replaced = 0;
  uint8_t boot[NTFS_BOOT_SECTOR_SIZE];
  const bool boot_read = ntfs_device_read(priv, boot, sizeof boot, 0);
  // The library takes record sizes up to 2 GiB and allocates one such
  // record per mount: a size no volume has is repaired in every mode.
  if (boot_read && fs_match(fs_view(boot, sizeof boot), NTFS_BOOT_OEM_ID, "NTFS    ", 8) &&
      ntfs_repair_record_sizes(boot)) {
    memcpy(priv->boot, boot, sizeof boot);
    priv->repair = true;
    disk_info(disk, "NTFS: record size out of range, the usual one assumed\n");
  }
  if (boot_read)
    ntfs_stand_in_prepare(boot, read_volume, priv, &priv->stand_in);
  struct ntfs_device *dev = ntfs_device_alloc("/", 0, &ntfs_device_disk_io_ops, priv);
  if (dev == nullptr) {
    free(priv);
    return nullptr;
  }
  ntfs_volume *volume = ntfs_device_mount(dev, NTFS_MNT_RDONLY);
  if (volume == nullptr) {
    if (disk_verbosity(disk) > 0)
      disk_error(disk, "NTFS mount failed: %s\n", strerror(errno));
    ntfs_device_free(dev);
    free(priv);
    return nullptr;
  }
  ntfs_reader *reader = new ntfs_reader();
  reader->volume = volume;
  reader->device = priv;
  return reader;
}

void ntfs_reader_unmount(ntfs_reader *reader)
{
  if (reader == nullptr)
    return;
  // The unmount frees the library's device record but not our private record.
  ntfs_umount(reader->volume, FALSE);
  free(reader->device);
  delete reader;
}

void ntfs_reader_set_disk(ntfs_reader *reader, disk_desc *disk)
{
  if (reader != nullptr)
    reader->device->disk = disk;
}
