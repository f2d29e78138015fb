// Disks made of fuzz input bytes: a medium of any size that reads them,
// and a partition that spans exactly them.
#pragma once
#include <cstdint>
#include <cstring>

#include "disk/io/disk_desc.h"
#include "disk/tables/part_desc.h"

// A whole medium of `disk_size` bytes made of the input: zeros past the
// input's end, or the input over and over with `repeat`. Reads past the
// medium come back short.
struct fuzz_medium {
  const uint8_t *data;
  size_t size;
  bool repeat;
};

inline int fuzz_medium_read(disk_desc *disk, void *buffer, unsigned int count, uint64_t offset)
{
  const auto *medium = static_cast<const fuzz_medium *>(disk->private_data);
  memset(buffer, 0, count);
  if (offset >= disk->disk_size)
    return 0;
  const uint64_t left = disk->disk_size - offset;
  const unsigned int n = left < count ? (unsigned int)left : count;
  auto *out = static_cast<uint8_t *>(buffer);
  for (unsigned int i = 0; i < n && medium->size != 0; i++) {
    if (medium->repeat)
      out[i] = medium->data[(offset + i) % medium->size];
    else if (offset + i < medium->size)
      out[i] = medium->data[offset + i];
  }
  return (int)n;
}

// A disk that reads the input (zeros past its end) and the partition that
// spans it.
struct fuzz_volume {
  const uint8_t *data;
  size_t size;
  fuzz_medium medium;
  disk_desc disk;
  part_desc part;
};

inline void fuzz_volume_init(fuzz_volume *volume, const uint8_t *data, size_t size, int upart_type)
{
  volume->data = data;
  volume->size = size;
  volume->medium = fuzz_medium{data, size, false};
  memset(&volume->disk, 0, sizeof(volume->disk));
  volume->disk.sector_size = 512;
  volume->disk.disk_size = size;
  volume->disk.real_size = size;
  volume->disk.pread = fuzz_medium_read;
  volume->disk.private_data = &volume->medium;
  memset(&volume->part, 0, sizeof(volume->part));
  volume->part.part_size = size;
  volume->part.upart_type = upart_type;
}
