/*
 * Supplies pieces that several partition table kinds share. One group works on lists of found
 * records: overlapping ones are marked on their nodes, the unmarked ones go into a temporary list,
 * and a status set through that list reaches the caller because both lists point to the same part
 * records. The rest looks up type names, converts UTF-16 names and maps between a table kind's
 * number and its handler table.
 */
#include <cstdlib>

#include "disk/io/disk_log.h"
#include "disk/tables/partition.h"
#include "disk/tables/partition_internal.h"

// Ownership of part passes to this call: a duplicate is freed here, so callers must not touch the
// pointer afterwards.
part_list_node *insert_or_free(part_list_node *list, part_desc *part)
{
  int already_present = 0;
  list = part_list_insert(list, part, 0, &already_present);
  if (already_present != 0)
    free(part);
  return list;
}

// The null name ends the table, not id 0, because a table may hold a real row for id 0.
const char *type_name_lookup(const type_name_entry *table, unsigned int id)
{
  for (const type_name_entry *row = table; row->name != nullptr; row++) {
    if (row->id == id)
      return row->name;
  }
  return nullptr;
}

void mark_overlapping(part_list_node *list)
{
  for (part_list_node *node = list; node != nullptr; node = node->next)
    node->to_be_removed = 0;
  // Compares each pair, not just neighbours: with records 0-100, 10-20 and 50-60 the third
  // overlaps only the first. The test looks at the later start alone, so the list must be in
  // ascending offset order.
  for (part_list_node *earlier = list; earlier != nullptr; earlier = earlier->next) {
    const part_desc *a = earlier->part;
    for (part_list_node *later = earlier->next; later != nullptr; later = later->next) {
      // Both records are marked when the later one starts inside the earlier.
      if (later->part->part_offset < a->part_offset + a->part_size) {
        earlier->to_be_removed = 1;
        later->to_be_removed = 1;
      }
    }
  }
}

part_list_node *unmarked_records(const part_list_node *list)
{
  part_list_node *work = nullptr;
  for (const part_list_node *node = list; node != nullptr; node = node->next) {
    if (node->to_be_removed == 0) {
      int already_present = 0;
      work = part_list_insert(work, node->part, 0, &already_present);
    }
  }
  return work;
}

part_list_node *init_part_order_unchanged(const disk_desc *, part_list_node *list) { return list; }

int test_structure_no_overlap(const disk_desc *, const part_list_node *list)
{
  part_list_node *live = part_list_non_deleted(list);
  const int res = part_list_overlap(live);
  part_list_free_nodes(live);
  return res;
}

void init_structure_common(const disk_desc *disk, part_list_node *list)
{
  mark_overlapping(list);
  part_list_node *work = unmarked_records(list);
  for (part_list_node *node = work; node != nullptr; node = node->next)
    node->part->status = STATUS_PRIM;
  if (test_structure_no_overlap(disk, work) != 0) {
    for (part_list_node *node = work; node != nullptr; node = node->next)
      node->part->status = STATUS_DELETED;
  }
  part_list_free_nodes(work);
}

void report_failed_check(disk_desc *disk, part_desc *part, int saveheader)
{
  disk_screen_line(disk, PART_LINE_ORDER | PART_LINE_STATUS, part);
  if (saveheader)
    header_log_partition(disk, part);
}

// Needs 2 * count readable source bytes, and adds no terminator when count units are used up, so
// the caller sets one at the returned length. Bytes AC 20 make 0x20AC, above 255, and become '?'.
int utf16_to_latin1(char *destination, const uint8_t *source, int count)
{
  int i;
  for (i = 0; i < count; i++) {
    const unsigned int unit = source[2 * i] | (source[2 * i + 1] << 8);
    if (unit == 0) {
      destination[i] = '\0';
      return i;
    }
    destination[i] = unit > 255 ? '?' : (char)unit;
  }
  return i;
}

int partition_table_kind(const arch_ops *arch)
{
  if (arch == get_arch_gpt())
    return PT_EFI_GPT;
  if (arch == get_arch_i386())
    return PT_INTEL;
  if (arch == get_arch_mac())
    return PT_MAC;
  if (arch == get_arch_sun())
    return PT_SUN;
  if (arch == get_arch_xbox())
    return PT_XBOX;
  return PT_NONE;
}

const arch_ops *arch_of_table_kind(int kind)
{
  switch (kind) {
  case PT_EFI_GPT:
    return get_arch_gpt();
  case PT_INTEL:
    return get_arch_i386();
  case PT_MAC:
    return get_arch_mac();
  case PT_SUN:
    return get_arch_sun();
  case PT_XBOX:
    return get_arch_xbox();
  default:
    return get_arch_none();
  }
}
