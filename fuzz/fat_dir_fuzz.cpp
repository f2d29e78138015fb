// The FAT directory reader over a volume image made of the input: the first
// byte picks the FAT kind and whether the boot sector counts as damaged,
// the rest is the partition. Every listed file is copied into memory.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "disk/dir/dir_listing.h"
#include "disk/fat/fat_dir.h"
#include "disk/tables/partition.h"
#include "fuzz/fuzz_volume.h"

namespace {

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
  fuzz_volume volume;
  fuzz_volume_init(&volume, data + 1, size - 1, kinds[data[0] % 3]);
  disk_desc &disk = volume.disk;
  part_desc &part = volume.part;
  part.errcode = (data[0] & 0x80) ? I386_ERR_BAD_SECTOR_COUNT : 0;
  copy_context copy{&disk, &part};
  dir_partition_scan(&disk, &part, copy_each, nullptr, &copy);
  return 0;
}
