// The "None" kind: no table; the whole disk is one partition, which counts
// only when a file system is found on it.
#include <cstdlib>

#include "base/alloc.h"
#include "disk/io/disk_log.h"
#include "disk/fat/fat_layout.h"
#include "disk/kinds/fs_kind.h"
#include "disk/tables/partition.h"
#include "disk/tables/partition_internal.h"
#include "disk/tables/partition_write.h"

// Presents the whole disk as one partition record whose type is the file-system id in upart_type.
// read_part_none builds the record, has none_find_file_system search the disk, sets the fixed
// fields again, runs the check and returns a list of one. The remaining functions are the
// callbacks that arch_none offers for this kind; with no table to obey, they accept any type id
// and any structure.
static const char *type_name_none(const part_desc *part)
{
  return part->upart_type == UP_UNK ? "Unknown" : fs_type_name(part->upart_type);
}

static unsigned int get_type_id_none(const part_desc *part) { return (unsigned int)part->upart_type; }

static int set_type_id_none(part_desc *part, unsigned int id)
{
  part->upart_type = (int32_t)id;
  return 0;
}

static bool is_type_known_none(const part_desc *) { return true; }

static int test_structure_none(const disk_desc *, const part_list_node *) { return 0; }

// Makes every record primary without looking for overlaps.
static void init_structure_none(const disk_desc *, part_list_node *list)
{
  for (part_list_node *node = list; node != nullptr; node = node->next)
    node->part->status = STATUS_PRIM;
}

static const arch_ops arch_none = {
    .name = "None",
    .option_name = "partition_none",
    .read_part = read_part_none,
    .write_table = write_part_none,
    .init_part_order = init_part_order_unchanged,
    .get_geometry_from_mbr = get_geometry_from_none,
    .check_part = check_part_none,
    .status_prev = status_toggle,
    .status_next = status_toggle,
    .test_structure = test_structure_none,
    .get_type_id = get_type_id_none,
    .set_type_id = set_type_id_none,
    .init_structure = init_structure_none,
    .type_name = type_name_none,
    .is_type_known = is_type_known_none,
};

const arch_ops *get_arch_none(void) { return &arch_none; }

// Takes heads and sectors per track from a FAT-style boot sector of at least 512 bytes. The answer
// is 0 even when nothing was taken, and the cylinder count is never touched.
int get_geometry_from_none(const disk_desc * /*disk*/, const unsigned char *sector, chs_geometry_t *geometry)
{
  const fs_bytes v{sector, 512};
  const unsigned int sectors = fs_le16(v, FAT_BOOT_SECTORS_PER_TRACK);
  const unsigned int heads = fs_le16(v, FAT_BOOT_HEADS);
  // Both values must be in range before either is stored, so the geometry changes as a pair or not
  // at all: 63 sectors with 255 heads is taken, while 63 with 256 leaves the caller's values
  // standing.
  if (has_end_mark(v) && sectors >= 1 && sectors <= 63 && heads >= 1 && heads <= 255) {
    geometry->sectors_per_head = sectors;
    geometry->heads_per_cylinder = heads;
  }
  return 0;
}

part_list_node *read_part_none(disk_desc *disk, int saveheader)
{
  part_desc *part = part_desc_new(&arch_none);
  if (part == nullptr)
    return nullptr;
  part->part_offset = 0;
  // The record must span the disk before the search, which works on this record.
  part->part_size = disk->disk_size;
  none_find_file_system(disk, part);
  // The search resets the record when it finds nothing, so the size is set again, and order and
  // status are set only now.
  part->part_size = disk->disk_size;
  part->order = 255;
  part->status = STATUS_PRIM;
  // Clearing after the search leaves only the check's messages and the partition line on the
  // screen.
  screen_buffer_reset(disk->messages.screen);
  check_part_none(disk, part, saveheader);
  disk_screen_line(disk, PART_LINE_ORDER | PART_LINE_STATUS, part);
  return insert_or_free(nullptr, part);
}
