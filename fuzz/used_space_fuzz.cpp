// Used-space removal over a FAT volume made of the input: the first byte
// picks FAT16 or FAT32, the rest is the partition. Then the cluster grid of
// the same bytes, read as the kind the first byte's next bits pick (none:
// recognised by the bytes themselves).
#include <cstdint>
#include <cstring>

#include "carve/search_space.h"
#include "carve/used_space.h"
#include "disk/io/disk_desc.h"
#include "disk/tables/part_desc.h"
#include "fuzz/fuzz_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size < 2)
    return 0;
  fuzz_volume volume;
  fuzz_volume_init(&volume, data + 1, size - 1, (data[0] & 1) ? UP_FAT32 : UP_FAT16);
  disk_desc &disk = volume.disk;
  part_desc &part = volume.part;
  search_space space;
  search_space_init(&space);
  search_space_from_partition(&space, &disk, &part);
  remove_used_space(&disk, &part, &space);
  for (const disk_extent *e = space.next; e != &space; e = e->next)
    if (e->start > e->end || e->end >= volume.size)
      __builtin_trap();
  search_space_free(&space);
  static const int kinds[] = {UP_UNK, UP_FAT12, UP_FAT16, UP_FAT32, UP_NTFS, UP_EXFAT};
  part.upart_type = kinds[(data[0] >> 1) % (sizeof(kinds) / sizeof(kinds[0]))];
  cluster_grid grid = {0, 0};
  if (file_system_clusters(&disk, &part, &grid) && (grid.size == 0 || (grid.size & (grid.size - 1)) != 0))
    __builtin_trap();
  return 0;
}
