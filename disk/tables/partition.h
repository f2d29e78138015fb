// Partition-table kinds: the six operation records, their readers and checks,
// autodetection, and the stored form of a partition record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/crc32.h"
#include "disk/io/disk_desc.h"
#include "disk/io/lists.h"
#include "disk/tables/mbr_layout.h"
#include "disk/tables/part_desc.h"
#include "disk/text/screen.h"

const arch_ops *get_arch_i386(void);
const arch_ops *get_arch_none(void);
const arch_ops *get_arch_xbox(void);
const arch_ops *get_arch_sun(void);
const arch_ops *get_arch_mac(void);
const arch_ops *get_arch_gpt(void);

// The number a volume stores for a kind, and back (anything unknown is None).
int partition_table_kind(const arch_ops *arch);
const arch_ops *arch_of_table_kind(int kind);

// Tries the kinds in a fixed order and sets disk->arch to the first that
// finds partitions; keeps the disk's kind when none does.
void autodetect_arch(disk_desc *disk);

// The 344-byte little-endian stored form of a record. The reader sets `arch`
// and always terminates the three texts.
void part_desc_to_stored(const part_desc *part, uint8_t stored[PART_DESC_STORED_SIZE]);
void part_desc_from_stored(const uint8_t stored[PART_DESC_STORED_SIZE], part_desc *part, const arch_ops *arch);

// Copies at most `count` UTF-16LE units (2 x count bytes of `source`) as
// Latin-1; a zero unit ends the copy and is stored; a unit above 255 becomes
// '?'. Returns the number of units copied.
int utf16_to_latin1(char *destination, const uint8_t *source, int count);

// ---- "Intel" ----
enum {
  I386_ERR_NONE = 0,
  I386_ERR_START_SECTOR = 1,
  I386_ERR_END_SECTOR = 2,
  I386_ERR_START_HEAD = 3,
  I386_ERR_END_HEAD = 4,
  I386_ERR_END_BEFORE_START = 5,
  I386_ERR_BAD_RS = 6,
  I386_ERR_START_CYLINDER = 7,
  I386_ERR_END_CYLINDER = 8,
  I386_ERR_BAD_SECTOR_COUNT = 9,
};

part_list_node *read_part_i386(disk_desc *disk, int saveheader);
int i386_entry_to_partition(const uint8_t entry[MBR_ENTRY_SIZE], disk_desc *disk, part_desc *part, uint64_t base,
                            int status, int order, int saveheader);
const char *errmsg_i386_entry2partition(const disk_desc *disk, int errcode);
void log_i386_entry(const disk_desc *disk, const uint8_t entry[MBR_ENTRY_SIZE]);
int get_geometry_from_i386mbr(const disk_desc *disk, const unsigned char *sector, chs_geometry_t *geometry);
unsigned int get_geometry_from_list_part(const disk_desc *disk, const part_list_node *list);
bool is_whole_disk_boot_sector(disk_desc *disk, const unsigned char *sector);
int whole_disk_partition(disk_desc *disk, part_desc *part, const unsigned char *sector);
part_list_node *init_part_order_i386(const disk_desc *disk, part_list_node *list);
int check_part_i386(disk_desc *disk, part_desc *part, int saveheader);
int test_structure_i386(const disk_desc *disk, const part_list_node *list);
void init_structure_i386(const disk_desc *disk, part_list_node *list);
bool can_be_logical(const disk_desc *disk, const part_desc *part);
const char *type_name_i386(const part_desc *part);
bool is_type_known_i386(const part_desc *part);
unsigned int get_type_id_i386(const part_desc *part);
int set_type_id_i386(part_desc *part, unsigned int id);

// ---- "None" ----
part_list_node *read_part_none(disk_desc *disk, int saveheader);
int get_geometry_from_none(const disk_desc *disk, const unsigned char *sector, chs_geometry_t *geometry);
int check_part_none(disk_desc *disk, part_desc *part, int saveheader);

// ---- "XBox" ----
part_list_node *read_part_xbox(disk_desc *disk, int saveheader);
int check_part_xbox(disk_desc *disk, part_desc *part, int saveheader);

// ---- "Sun" ----
part_list_node *read_part_sun(disk_desc *disk, int saveheader);
int get_geometry_from_sunmbr(const disk_desc *disk, const unsigned char *sector, chs_geometry_t *geometry);
part_list_node *init_part_order_sun(const disk_desc *disk, part_list_node *list);
int check_part_sun(disk_desc *disk, part_desc *part, int saveheader);

// ---- "Mac" ----
part_list_node *read_part_mac(disk_desc *disk, int saveheader);
int check_part_mac(disk_desc *disk, part_desc *part, int saveheader);

// ---- "EFI GPT" ----
part_list_node *read_part_gpt(disk_desc *disk, int saveheader);
part_list_node *init_part_order_gpt(const disk_desc *disk, part_list_node *list);
int check_part_gpt(disk_desc *disk, part_desc *part, int saveheader);
