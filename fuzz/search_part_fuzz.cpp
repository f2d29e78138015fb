// The lost-partition search and the rounding of what it finds, over a disk
// whose every sector repeats the input: every probe position the walk visits
// reads fuzz bytes. The first input byte sets the disk's size. The search
// must never write, and every partition it keeps lies on the disk.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "disk/tables/partition.h"
#include "disk/tables/search_part.h"
#include "fuzz/fuzz_volume.h"

namespace {

int refuse_write(disk_desc *, const void *, unsigned int, uint64_t)
{
  abort();
}

const char *describe(disk_desc *)
{
  return "fuzz disk";
}

int go_on(double, void *)
{
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size < 2)
    return 0;
  fuzz_medium input{data + 1, size - 1, true};
  disk_desc disk;
  memset(&disk, 0, sizeof(disk));
  disk.sector_size = 512;
  // From 64 KiB to 32 MiB, a multiple of the sector size.
  disk.disk_size = (uint64_t)(data[0] % 10 + 1) * 64 * 1024 << (data[0] / 10 % 6);
  disk.real_size = disk.disk_size;
  disk.chs_geometry.heads_per_cylinder = data[0] & 1 ? 255 : 16;
  disk.chs_geometry.sectors_per_head = 63;
  disk.chs_geometry.cylinders =
      (uint32_t)(disk.disk_size / (disk.chs_geometry.heads_per_cylinder * 63 * 512) + 1);
  disk.pread = fuzz_medium_read;
  disk.pwrite = refuse_write;
  disk.description = describe;
  disk.description_short = describe;
  disk.private_data = &input;
  disk.arch = get_arch_i386();
  part_list_node *list = search_part(&disk, nullptr, 1, 1, nullptr, go_on, nullptr);
  // What the search keeps lies inside the larger of the medium and its cylinders.
  const chs_geometry_t &geometry = disk.chs_geometry;
  const uint64_t cylinders_bytes =
      (uint64_t)geometry.cylinders * geometry.heads_per_cylinder * geometry.sectors_per_head * 512;
  const uint64_t limit = disk.disk_size > cylinders_bytes ? disk.disk_size : cylinders_bytes;
  for (const part_list_node *node = list; node != nullptr; node = node->next)
    if (node->part->part_size < 2 || node->part->part_offset + node->part->part_size > limit)
      abort();
  list = search_part_finish(&disk, list, 2);
  part_list_free(list);
  return 0;
}
