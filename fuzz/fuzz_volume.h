// A partition made of fuzz input bytes: a disk that reads them (zeros past
// their end) and the partition that spans them.
#pragma once
#include <cstdint>
#include <cstring>

#include "disk/disk_desc.h"
#include "disk/part_desc.h"

struct fuzz_volume {
  const uint8_t *data;
  size_t size;
  disk_desc disk;
  part_desc part;
};

inline int fuzz_volume_read(disk_desc *disk, void *buffer, unsigned int count, uint64_t offset)
{
  const auto *volume = static_cast<const fuzz_volume *>(disk->private_data);
  memset(buffer, 0, count);
  if (offset >= volume->size)
    return 0;
  const size_t n = volume->size - offset < count ? volume->size - offset : count;
  memcpy(buffer, volume->data + offset, n);
  return (int)n;
}

inline void fuzz_volume_init(fuzz_volume *volume, const uint8_t *data, size_t size, int upart_type)
{
  volume->data = data;
  volume->size = size;
  memset(&volume->disk, 0, sizeof(volume->disk));
  volume->disk.sector_size = 512;
  volume->disk.disk_size = size;
  volume->disk.real_size = size;
  volume->disk.pread = fuzz_volume_read;
  volume->disk.private_data = volume;
  memset(&volume->part, 0, sizeof(volume->part));
  volume->part.part_size = size;
  volume->part.upart_type = upart_type;
}
