// The FAT directory reader over a volume image made of the input: the first
// byte picks the FAT kind and whether the boot sector counts as damaged,
// the rest is the partition. Every listed file is copied into memory.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "disk/dir_listing.h"
#include "disk/fat_dir.h"
#include "disk/partition.h"

namespace {

struct fuzz_volume {
  const uint8_t *data;
  size_t size;
};

int read_volume(disk_desc *disk, void *buffer, unsigned int count, uint64_t offset)
{
  const auto *volume = static_cast<const fuzz_volume *>(disk->private_data);
  memset(buffer, 0, count);
  if (offset >= volume->size)
    return 0;
  const size_t n = volume->size - offset < count ? volume->size - offset : count;
  memcpy(buffer, volume->data + offset, n);
  return (int)n;
}

struct copy_context {
  disk_desc *disk;
  const part_desc *part;
};

int copy_each(dir_context *context, const file_entry *entry, void *user)
{
  const auto *copy = static_cast<const copy_context *>(user);
  unsigned char *buffer = nullptr;
  fat_copy_to_stream(copy->disk, copy->part, context, nullptr, (uint32_t)entry->inode, 0, entry->stat.size, 1,
                     1 << 16, &buffer, nullptr, nullptr, nullptr);
  free(buffer);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size < 2)
    return 0;
  static const int kinds[3] = {UP_FAT12, UP_FAT16, UP_FAT32};
  fuzz_volume volume{data + 1, size - 1};
  disk_desc disk;
  memset(&disk, 0, sizeof(disk));
  disk.sector_size = 512;
  disk.disk_size = volume.size;
  disk.real_size = volume.size;
  disk.pread = read_volume;
  disk.private_data = &volume;
  part_desc part;
  memset(&part, 0, sizeof(part));
  part.part_size = volume.size;
  part.upart_type = kinds[data[0] % 3];
  part.errcode = (data[0] & 0x80) ? I386_ERR_BAD_SECTOR_COUNT : 0;
  copy_context copy{&disk, &part};
  dir_partition_scan(&disk, &part, 0, copy_each, nullptr, &copy);
  return 0;
}
