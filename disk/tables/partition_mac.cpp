// The "Mac" kind: the Apple partition map, one 512-byte block per entry.
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "disk/io/disk_log.h"
#include "disk/tables/mac_layout.h"
#include "disk/tables/partition.h"
#include "disk/tables/partition_internal.h"
#include "disk/tables/partition_write.h"

// A map entry count from the disk is not trusted past this.
enum { MAC_MAX_ENTRIES = 256 };

// Ids held in part_type_mac with the names shown for them. The row with the null name ends the
// lookup, so it must stay last. An id that mac_type_texts hands out needs a row here as well, or
// type_name_mac answers null for it.
static const type_name_entry mac_types[] = {
    {0x01, "Driver43"},
    {0x02, "Driver_ATA"},
    {0x03, "Driver_IOKit"},
    {0x04, "Free"},
    {0x05, "FWDriver"},
    {0x82, "Swap"},
    {0x83, "Linux"},
    {0xAF, "HFS"},
    {0x06, "partition_map"},
    {0x07, "Patches"},
    {0x08, "Unknown"},
    {0x09, "NewWorld"},
    {0x0A, "Driver"},
    {0x0B, "MFS"},
    {0x0C, "ProDOS"},
    {0x0D, "DOS_FAT_32"},
    {0, nullptr},
};

// Type texts of the map, matched with their terminating zero.
static const type_name_entry mac_type_texts[] = {
    {0x09, "Apple_Bootstrap"},
    {0x82, "Apple_Scratch"},
    {0x0A, "Apple_Driver"},
    {0x01, "Apple_Driver43"},
    {0x02, "Apple_Driver_ATA"},
    {0x03, "Apple_Driver_IOKit"},
    {0x04, "Apple_Free"},
    {0x05, "Apple_FWDriver"},
    {0x06, "Apple_partition_map"},
    {0x07, "Apple_Patches"},
    {0xAF, "Apple_HFS"},
    {0x0B, "Apple_MFS"},
    {0x0C, "Apple_PRODOS"},
    {0x0D, "DOS_FAT_32"},
    {0, nullptr},
};

static const char *type_name_mac(const part_desc *part) { return type_name_lookup(mac_types, part->part_type_mac); }
static unsigned int get_type_id_mac(const part_desc *part) { return part->part_type_mac; }

// Takes 1 to 255 and answers 0; any other id answers 1 and leaves the record as it was. The id is
// not looked up in mac_types, so 0x10 is accepted although it has no name there.
static int set_type_id_mac(part_desc *part, unsigned int id)
{
  if (id < 1 || id > 255)
    return 1;
  part->part_type_mac = id;
  return 0;
}

// 8 is the id mac_type_of falls back to when the map's type text matches no row.
static bool is_type_known_mac(const part_desc *part) { return part->part_type_mac != 8; }

static const arch_ops arch_mac = {
    .name = "Mac",
    .option_name = "partition_mac",
    .status_help = "                P=Primary  D=Deleted",
    .read_part = read_part_mac,
    .write_table = write_part_refused,
    .init_part_order = init_part_order_unchanged,
    .check_part = check_part_mac,
    .status_prev = status_toggle,
    .status_next = status_toggle,
    .test_structure = test_structure_no_overlap,
    .get_type_id = get_type_id_mac,
    .set_type_id = set_type_id_mac,
    .init_structure = init_structure_common,
    .type_name = type_name_mac,
    .is_type_known = is_type_known_mac,
};

const arch_ops *get_arch_mac(void) { return &arch_mac; }

// True when the 32-byte field holds `text` followed by a zero.
static bool field_is(const char field[MAC_TEXT_SIZE], const char *text)
{
  // Comparing length + 1 bytes takes in the terminating zero, so "Apple_Driver" does not match a
  // field holding "Apple_Driver43" and the order of the rows does not matter. The length test
  // comes first and keeps that extra byte inside the field.
  const size_t length = strlen(text);
  return length < MAC_TEXT_SIZE && memcmp(field, text, length + 1) == 0;
}

// Turns the type text of a map entry into an id. The partition name counts only for
// Apple_UNIX_SVR2, which covers both swap and data: a name of exactly "Swap" or "swap" gives 0x82,
// any other 0x83.
static unsigned int mac_type_of(const disk_desc *disk, const char type[MAC_TEXT_SIZE], const char name[MAC_TEXT_SIZE])
{
  if (field_is(type, "Apple_UNIX_SVR2"))
    return field_is(name, "Swap") || field_is(name, "swap") ? 0x82 : 0x83;
  for (const type_name_entry *row = mac_type_texts; row->name != nullptr; row++) {
    if (field_is(type, row->name))
      return row->id;
  }
  // The precision stops the output at the field's size, since a text from the disk may fill the
  // field without a terminating zero.
  disk_error(disk, "%.*s\n", MAC_TEXT_SIZE, type);
  return 8;
}

// Walks the map from block 1 and collects a checked record per entry. An unreadable block 0 gives
// null; a later read failure, bad signature or failed allocation ends the walk and keeps the
// entries gathered so far.
part_list_node *read_part_mac(disk_desc *disk, int saveheader)
{
  screen_buffer_reset(disk->messages.screen);
  unsigned char block[MAC_BLOCK];
  const fs_bytes v{block, sizeof(block)};
  if (!fs_read(disk, block, sizeof(block), 0))
    return nullptr;
  // A wrong signature here is only reported. The walk goes on, because each map entry is tested
  // for a signature of its own.
  if (!fs_match(v, MAC_DRIVER_SIGNATURE, MAC_DRIVER_MAGIC, MAC_SIGNATURE_SIZE))
    disk_screen(disk, "Bad MAC partition, invalid block0 signature\n");
  part_list_node *list = nullptr;
  uint32_t map_entries = 1;
  for (uint32_t i = 1; i <= MAC_MAX_ENTRIES; i++) {
    if (!fs_read(disk, block, sizeof(block), (uint64_t)MAC_BLOCK * i))
      break;
    if (!fs_match(v, MAC_ENTRY_SIGNATURE, MAC_ENTRY_MAGIC, MAC_SIGNATURE_SIZE)) {
      disk_screen(disk, "read_part_mac: bad DPME signature\n");
      break;
    }
    // The count is taken from the first entry alone, and later entries cannot change it. With a
    // count of 3, blocks 1, 2 and 3 are read; a count of 0 still yields the first entry, as the
    // limit is tested at the end of the loop body.
    if (i == 1)
      map_entries = fs_be32(v, MAC_MAP_COUNT);
    char name[MAC_TEXT_SIZE];
    char type[MAC_TEXT_SIZE];
    get_bytes(v, MAC_NAME, name, sizeof(name));
    get_bytes(v, MAC_TYPE, type, sizeof(type));
    part_desc *part = part_desc_new(&arch_mac);
    if (part == nullptr)
      break;
    part->order = (int32_t)i;
    // Widening before the multiplication keeps large disks right: block 0x800000 times 512 is 4
    // GiB, which would wrap to 0 in 32 bits. Both values count map blocks, whatever the disk's
    // sector size.
    part->part_offset = (uint64_t)fs_be32(v, MAC_FIRST_BLOCK) * MAC_BLOCK;
    part->part_size = (uint64_t)fs_be32(v, MAC_BLOCK_COUNT) * MAC_BLOCK;
    part->status = STATUS_PRIM;
    part->part_type_mac = mac_type_of(disk, type, name);
    bounded_snprintf(part->entry_name, sizeof(part->entry_name), "%.*s", MAC_TEXT_SIZE, name);
    // The check and the screen line come before the insertion, because insert_or_free may free the
    // record when an equal one is listed; `part` must not be used after that.
    arch_mac.check_part(disk, part, saveheader);
    disk_screen_line(disk, PART_LINE_ORDER | PART_LINE_STATUS, part);
    list = insert_or_free(list, part);
    if (i >= map_entries)
      break;
  }
  return list;
}
