/*
 * Opens a disk and hands it to The Sleuth Kit as an external image, whose callbacks cast the
 * library's record back to reach the disk. Once the open succeeds, that record owns the disk, and
 * closing it releases both. Reads stop at the disk's end.
 */
#include "engine/tsk_disk_image.h"

#include <cstdlib>
#include <cstring>

#include "disk/io/disk_desc.h"
#include "disk/io/lists.h"
#include "engine/unreadable_sectors.h"

namespace {

// The library takes the first member as its own image record.
struct DiskImage {
  TSK_IMG_INFO info;
  disk_desc *disk;
};

ssize_t disk_image_read(TSK_IMG_INFO *img, TSK_OFF_T offset, char *buffer, size_t length)
{
  DiskImage *image = reinterpret_cast<DiskImage *>(img);
  // Returning here also keeps the unsigned subtraction below from wrapping.
  if (offset < 0 || (uint64_t)offset >= image->disk->real_size)
    return 0;
  const uint64_t left = image->disk->real_size - (uint64_t)offset;
  size_t done = 0;
  while (done < length && done < left) {
    // Parts of at most 64 MiB fit the unsigned int count. With 70 MiB left, a 100 MiB request
    // reads 64 MiB, then 6 MiB, and returns 70 MiB.
    const size_t part = length - done < 0x4000000 ? length - done : 0x4000000;
    const unsigned int count = (unsigned int)(part < left - done ? part : left - done);
    // What could not be read is zeros and was reported; the rest is there.
    image->disk->pread(image->disk, buffer + done, count, (uint64_t)offset + done);
    done += count;
  }
  return (ssize_t)done;
}

void disk_image_close(TSK_IMG_INFO *img)
{
  DiskImage *image = reinterpret_cast<DiskImage *>(img);
  disk_desc_release(image->disk);
  free(image);
}

void disk_image_stat(TSK_IMG_INFO *, FILE *) {}

}  // namespace

TSK_IMG_INFO *tsk_img_open_disk(const char *path, unsigned int sector_size, UnreadableSectors *watcher)
{
  disk_desc *disk = medium_open(path, nullptr, 0);
  if (disk == nullptr)
    return nullptr;
  if (watcher != nullptr)
    watcher->watch(disk);
  DiskImage *image = static_cast<DiskImage *>(calloc(1, sizeof(DiskImage)));
  if (image == nullptr) {
    disk_desc_release(disk);
    return nullptr;
  }
  image->disk = disk;
  if (sector_size == 0)
    sector_size = disk_sector_size(disk);
  TSK_IMG_INFO *img = tsk_img_open_external(image, (TSK_OFF_T)disk->real_size, sector_size, disk_image_read,
                                            disk_image_close, disk_image_stat);
  // A failed open leaves both with this function, so they are released here.
  if (img == nullptr) {
    disk_desc_release(disk);
    free(image);
  }
  return img;
}
