// Editing an "Intel" partition list before it is written: the extended
// partition around the logical ones, and the one bootable partition.
#include <cstdlib>

#include "disk/io/disk_log.h"
#include "disk/tables/partition.h"
#include "disk/tables/partition_write.h"

namespace {

bool is_primary(const part_desc *part)
{
  return part->status == STATUS_PRIM || part->status == STATUS_PRIM_BOOT;
}

// Where the extended partition may lie: after the last primary before the
// logical run and before the first primary after it. False when a primary
// lies among the logical records, as one extended partition cannot hold them.
bool logical_run_bounds(const disk_desc *disk, const part_list_node *list, const part_desc **first,
                        const part_desc **last, uint64_t *low, uint64_t *high)
{
  const uint32_t ss = disk_sector_size(disk);
  *first = *last = nullptr;
  *low = ss;
  *high = disk->disk_size / ss * ss;
  bool primary_inside = false;
  for (const part_list_node *node = list; node != nullptr; node = node->next) {
    const part_desc *part = node->part;
    if (part->status == STATUS_LOG) {
      if (*first == nullptr || part->part_offset < (*first)->part_offset)
        *first = part;
      if (*last == nullptr || part->part_offset > (*last)->part_offset)
        *last = part;
    }
  }
  if (*first == nullptr)
    return false;
  for (const part_list_node *node = list; node != nullptr; node = node->next) {
    const part_desc *part = node->part;
    if (!is_primary(part))
      continue;
    const uint64_t end = part->part_offset + part->part_size;
    if (end <= (*first)->part_offset) {
      if (end > *low)
        *low = end;
    } else if (part->part_offset >= (*last)->part_offset + (*last)->part_size) {
      if (part->part_offset < *high)
        *high = part->part_offset;
    } else {
      primary_inside = true;
    }
  }
  return !primary_inside;
}

// The lowest entry of the MBR no primary record holds; 0 when all four are.
int free_mbr_order(const part_list_node *list)
{
  for (int order = 1; order <= 4; order++) {
    bool used = false;
    for (const part_list_node *node = list; node != nullptr; node = node->next)
      used = used || (is_primary(node->part) && node->part->order == order);
    if (!used)
      return order;
  }
  return 0;
}

}  // namespace

part_list_node *add_ext_part_i386(const disk_desc *disk, part_list_node *list, int max)
{
  const part_desc *first = nullptr;
  const part_desc *last = nullptr;
  uint64_t low = 0;
  uint64_t high = 0;
  if (!logical_run_bounds(disk, list, &first, &last, &low, &high))
    return list;
  const uint32_t ss = disk_sector_size(disk);
  // The first logical partition's EBR takes the sector before it.
  if (first->part_offset < low + ss || last->part_offset + last->part_size > high)
    return list;
  const int order = free_mbr_order(list);
  if (order == 0)
    return list;
  uint64_t start = first->part_offset - ss;
  uint64_t end = last->part_offset + last->part_size;
  if (max) {
    if (disk_verbosity(disk) > 0)
      disk_info(disk, "add_ext_part_i386: max\n");
    start = low;
    end = high;
  } else if (disk_verbosity(disk) > 0) {
    disk_info(disk, "add_ext_part_i386: min\n");
  }
  // The new extended partition replaces any the list had.
  for (part_list_node *node = list; node != nullptr;) {
    part_list_node *next = node->next;
    if (node->part->status == STATUS_EXT || node->part->status == STATUS_EXT_IN_EXT)
      list = part_list_remove(list, node);
    node = next;
  }
  part_desc *ext = part_desc_new(get_arch_i386());
  if (ext == nullptr)
    return list;
  ext->part_offset = start;
  ext->part_size = end - start;
  ext->part_type_i386 = 0x05;
  ext->upart_type = UP_EXTENDED;
  ext->status = STATUS_EXT;
  ext->order = order;
  int present = 0;
  list = part_list_insert(list, ext, 1, &present);
  if (present != 0)
    free(ext);
  return list;
}

void keep_one_bootable(part_list_node *list, const part_desc *chosen)
{
  for (part_list_node *node = list; node != nullptr; node = node->next) {
    part_desc *part = node->part;
    if (part->status != STATUS_PRIM_BOOT)
      continue;
    if (chosen == nullptr)
      chosen = part;
    else if (part != chosen)
      part->status = STATUS_PRIM;
  }
}
