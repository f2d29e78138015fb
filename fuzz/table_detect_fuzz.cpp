// Table autodetection and the kind it picks over a medium made of the input:
// the first byte scales the medium past the input (the rest reads as zeros),
// so tables whose partitions lie inside or past the medium are both reached.
// Every label the checks set must come out as valid, terminated UTF-8.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "disk/kinds/label_text.h"
#include "disk/tables/partition.h"
#include "fuzz/fuzz_volume.h"

namespace {

void check_utf8(const char *text, size_t size)
{
  const size_t length = strnlen(text, size);
  if (length == size)
    abort();
  char copy[128];
  if (label_bytes_to_utf8(fs_view((const unsigned char *)text, length), 0, length, copy, sizeof(copy)) != length ||
      memcmp(copy, text, length) != 0)
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size < 2)
    return 0;
  fuzz_medium medium{data + 1, size - 1, false};
  disk_desc disk;
  memset(&disk, 0, sizeof(disk));
  disk.sector_size = 512;
  disk.disk_size = (uint64_t)(medium.size + 511) / 512 * 512 << (data[0] % 24);
  disk.real_size = disk.disk_size;
  disk.chs_geometry.heads_per_cylinder = 255;
  disk.chs_geometry.sectors_per_head = 63;
  disk.chs_geometry.cylinders = (uint32_t)(disk.disk_size / (255 * 63 * 512) + 1);
  disk.pread = fuzz_medium_read;
  disk.private_data = &medium;
  autodetect_arch(&disk);
  if (disk.arch != nullptr) {
    part_list_node *list = disk.arch->read_part(&disk, 0);
    for (const part_list_node *node = list; node != nullptr; node = node->next)
      check_utf8(node->part->label, sizeof(node->part->label));
    part_list_free(list);
  }
  return 0;
}
