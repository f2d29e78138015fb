// The "XBox" kind: a signature and five partitions at fixed offsets.
#include <cstdlib>

#include "base/alloc.h"
#include "disk/io/disk_log.h"
#include "disk/tables/partition.h"
#include "disk/tables/partition_internal.h"
#include "disk/tables/partition_write.h"

// The starts must stay in ascending order, because read_part_xbox sizes each partition by the
// distance to the next start and stops at the first one outside the disk. The first partition gets
// 0x2EE80000 - 0x80000 = 0x2EE00000 bytes, which is 750 MiB.
static const uint64_t xbox_offsets[] = {0x80000ULL, 0x2EE80000ULL, 0x5DC80000ULL, 0x8CA80000ULL, 0xABE80000ULL};
enum { XBOX_PARTITIONS = sizeof(xbox_offsets) / sizeof(xbox_offsets[0]), XBOX_HEADER_SIZE = 2048, XBOX_SIGNATURE = 1536 };

static const type_name_entry xbox_types[] = {
    {0x00, "Unknown"},
    {0x01, "FATX"},
    {0, nullptr},
};

static const char *type_name_xbox(const part_desc *part) { return type_name_lookup(xbox_types, part->part_type_xbox); }
static unsigned int get_type_id_xbox(const part_desc *part) { return part->part_type_xbox; }

// Returns 1 and leaves the partition unchanged for an id outside 1 to 255. Zero is refused because
// is_type_known_xbox takes it to mean that no type is set.
static int set_type_id_xbox(part_desc *part, unsigned int id)
{
  if (id < 1 || id > 255)
    return 1;
  part->part_type_xbox = id;
  return 0;
}

static bool is_type_known_xbox(const part_desc *part) { return part->part_type_xbox != 0; }

static const arch_ops arch_xbox = {
    .name = "XBox",
    .option_name = "partition_xbox",
    .status_help = "                P=Primary  D=Deleted",
    .read_part = read_part_xbox,
    .write_table = write_part_refused,
    .init_part_order = init_part_order_unchanged,
    .check_part = check_part_xbox,
    .status_prev = status_toggle,
    .status_next = status_toggle,
    .test_structure = test_structure_no_overlap,
    .get_type_id = get_type_id_xbox,
    .set_type_id = set_type_id_xbox,
    .init_structure = init_structure_common,
    .type_name = type_name_xbox,
    .is_type_known = is_type_known_xbox,
};

const arch_ops *get_arch_xbox(void) { return &arch_xbox; }

part_list_node *read_part_xbox(disk_desc *disk, int saveheader)
{
  screen_buffer_reset(disk->messages.screen);
  unsigned char *header = static_cast<unsigned char *>(checked_malloc(XBOX_HEADER_SIZE));
  if (header == nullptr)
    return nullptr;
  const fs_bytes v{header, XBOX_HEADER_SIZE};
  const bool ok = fs_read(disk, header, XBOX_HEADER_SIZE, 0);
  // The match has to come before the free, since v is a view into header and not a copy of it.
  const bool signed_ok = ok && fs_match(v, XBOX_SIGNATURE, "BRFR", 4);
  free(header);
  if (!ok)
    return nullptr;
  if (!signed_ok) {
    disk_screen(disk, "\nBad XBOX partition, invalid signature\n");
    return nullptr;
  }
  part_list_node *list = nullptr;
  for (int i = 0; i < (int)XBOX_PARTITIONS && xbox_offsets[i] < disk->disk_size; i++) {
    part_desc *part = part_desc_new(&arch_xbox);
    // Running out of memory ends the loop but keeps the partitions already listed.
    if (part == nullptr)
      break;
    part->part_type_xbox = 1;
    part->part_offset = xbox_offsets[i];
    // When the next start lies outside the disk, or there is none, the partition runs to the
    // disk's end. A next start exactly at disk_size gives the same size either way, and the loop
    // condition then ends the list.
    const bool next_inside = i + 1 < (int)XBOX_PARTITIONS && xbox_offsets[i + 1] <= disk->disk_size;
    part->part_size = (next_inside ? xbox_offsets[i + 1] : disk->disk_size) - xbox_offsets[i];
    part->order = i + 1;
    part->status = STATUS_PRIM;
    arch_xbox.check_part(disk, part, saveheader);
    disk_screen_line(disk, PART_LINE_ORDER | PART_LINE_STATUS, part);
    list = insert_or_free(list, part);
  }
  return list;
}
