// The "Sun" kind: the big-endian disk label of the first sector.
#include <cstdlib>

#include "base/alloc.h"
#include "disk/io/disk_log.h"
#include "disk/tables/partition.h"
#include "disk/tables/partition_internal.h"
#include "disk/tables/partition_write.h"
#include "disk/tables/sun_layout.h"

// Reads the slots of a Sun disk label into partition records, turning start cylinders and sector
// counts into byte ranges. read_part_sun leaves out the slot tagged as the whole disk;
// init_part_order_sun later numbers the records and adds a whole-disk record built from the disk's
// size, with the type and order given here. arch_sun ties these functions to the kind, whose table
// can only be written as a dry run.
enum {
  SUN_WHOLE_DISK = 5,
  SUN_WHOLE_DISK_ORDER = 2,
};

// Id 0 is a real row here, so the end of the table is known by its null name and not by its id.
static const type_name_entry sun_types[] = {
    {0x00, "Empty"},
    {0x01, "Boot"},
    {0x02, "SunOS root"},
    {0x03, "SunOS swap"},
    {0x04, "SunOS usr"},
    {0x05, "Whole disk"},
    {0x06, "SunOS stand"},
    {0x07, "SunOS var"},
    {0x08, "SunOS home"},
    {0x09, "SunOS alt."},
    {0x0A, "SunOS cachefs"},
    {0x82, "Linux swap"},
    {0x83, "Linux native"},
    {0x8E, "Linux LVM"},
    {0xFD, "Linux raid autodetect"},
    {0, nullptr},
};

static const char *type_name_sun(const part_desc *part) { return type_name_lookup(sun_types, part->part_type_sun); }
static unsigned int get_type_id_sun(const part_desc *part) { return part->part_type_sun; }

// Refuses 0, although the table names it "Empty", and anything above 255; the record then stays as
// it was and the answer is 1.
static int set_type_id_sun(part_desc *part, unsigned int id)
{
  if (id < 1 || id > 255)
    return 1;
  part->part_type_sun = id;
  return 0;
}

static bool is_type_known_sun(const part_desc *part) { return part->part_type_sun != 255; }

static const arch_ops arch_sun = {
    .name = "Sun",
    .option_name = "partition_sun",
    .status_help = "                P=Primary  D=Deleted",
    .read_part = read_part_sun,
    .write_table = write_part_refused,
    .init_part_order = init_part_order_sun,
    .get_geometry_from_mbr = get_geometry_from_sunmbr,
    .check_part = check_part_sun,
    .status_prev = status_toggle,
    .status_next = status_toggle,
    .test_structure = test_structure_no_overlap,
    .get_type_id = get_type_id_sun,
    .set_type_id = set_type_id_sun,
    .init_structure = init_structure_common,
    .type_name = type_name_sun,
    .is_type_known = is_type_known_sun,
};

const arch_ops *get_arch_sun(void) { return &arch_sun; }

// Overwrites the geometry with the label's values without testing the magic, so zeros can come
// through. Cylinders are set to 0 and the answer is always 0, which leaves it to the caller to
// judge the result.
int get_geometry_from_sunmbr(const disk_desc *disk, const unsigned char *sector, chs_geometry_t *geometry)
{
  const fs_bytes v{sector, 512};
  geometry->cylinders = 0;
  geometry->heads_per_cylinder = fs_be16(v, SUN_HEADS);
  geometry->sectors_per_head = fs_be16(v, SUN_SECTORS);
  if (geometry->sectors_per_head > 0)
    disk_info(disk, "Geometry from SUN MBR: head=%u sector=%u\n", geometry->heads_per_cylinder, geometry->sectors_per_head);
  return 0;
}

part_list_node *read_part_sun(disk_desc *disk, int saveheader)
{
  screen_buffer_reset(disk->messages.screen);
  unsigned char label[512];
  const fs_bytes v{label, sizeof(label)};
  if (!fs_read(disk, label, sizeof(label), 0)) {
    disk_screen(disk, "\nPartition: Read error\n");
    return nullptr;
  }
  if (fs_be16(v, SUN_MAGIC_OFFSET) != SUN_MAGIC) {
    disk_screen(disk, "Bad SUN partition\n");
    return nullptr;
  }
  // The cast makes the whole product 64 bits wide; two 16-bit factors and a sector size can exceed
  // 32. With 16 heads, 63 sectors and 512-byte sectors a cylinder has 516096 bytes, so a slot
  // starting at cylinder 10 begins at byte 5160960.
  const uint64_t cylinder_bytes = (uint64_t)fs_be16(v, SUN_HEADS) * fs_be16(v, SUN_SECTORS) * disk->sector_size;
  part_list_node *list = nullptr;
  for (int i = 0; i < SUN_SLOTS; i++) {
    // Tags and extents lie in two separate arrays of the label, joined by the same index.
    const unsigned int type = fs_u8(v, SUN_TAGS + SUN_TAG_SIZE * i + SUN_TAG_TYPE);
    const size_t slot = SUN_ENTRIES + SUN_SLOT_SIZE * i;
    const uint32_t start_cylinder = fs_be32(v, slot + SUN_SLOT_START_CYLINDER);
    const uint32_t sectors = fs_be32(v, slot + SUN_SLOT_SECTORS);
    const uint64_t size = (uint64_t)sectors * disk->sector_size;
    // Set by mul_u64 within the condition below. The tests run left to right, so the sum is formed
    // only once the product is known to fit; an unsigned sum that wraps comes out smaller than the
    // offset.
    uint64_t offset;
    // The end must fit 64 bits too: overlap tests add size to offset.
    if (sectors == 0 || type == 0 || type == SUN_WHOLE_DISK || !mul_u64(start_cylinder, cylinder_bytes, &offset) ||
        offset + size < offset)
      continue;
    part_desc *part = part_desc_new(&arch_sun);
    if (part == nullptr)
      break;
    // The order is the slot's index, so skipped slots leave gaps: with slots 0, 1 and 3 in use the
    // orders are 0, 1 and 3.
    part->order = i;
    part->part_type_sun = type;
    part->part_offset = offset;
    part->part_size = size;
    part->status = STATUS_PRIM;
    // Must run before the insertion, which may free the record as a duplicate.
    arch_sun.check_part(disk, part, saveheader);
    disk_screen_line(disk, PART_LINE_ORDER | PART_LINE_STATUS, part);
    list = insert_or_free(list, part);
  }
  return list;
}

// Numbers the primary records in list order, then adds the whole-disk record. The caller has to go
// on with the returned list, since the insertion can change its head.
part_list_node *init_part_order_sun(const disk_desc *disk, part_list_node *list)
{
  int order = 0;
  for (part_list_node *node = list; node != nullptr; node = node->next) {
    part_desc *part = node->part;
    if (part->status == STATUS_PRIM || part->status == STATUS_PRIM_BOOT) {
      // Order 2 is kept for the whole-disk record, so four primaries get 0, 1, 3 and 4.
      if (order == SUN_WHOLE_DISK_ORDER)
        order++;
      part->order = order++;
    } else {
      // A record with another status is only logged; it keeps its order and uses up no number.
      disk_log(disk, LOG_LEVEL_CRITICAL, "init_part_order_sun: severe error\n");
    }
  }
  part_desc *whole = part_desc_new(&arch_sun);
  // Without memory the renumbered list is still returned, lacking the whole-disk record.
  if (whole == nullptr)
    return list;
  whole->part_offset = 0;
  whole->part_size = disk->disk_size;
  whole->status = STATUS_PRIM;
  whole->part_type_sun = SUN_WHOLE_DISK;
  whole->order = SUN_WHOLE_DISK_ORDER;
  // When an equal record is already listed, the new one is freed and the list gains nothing.
  return insert_or_free(list, whole);
}
