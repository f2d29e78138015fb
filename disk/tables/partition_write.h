// Writing partition tables, the MBR boot code, erasing a table and cycling a
// partition's status. Every writer writes only to the disk it is handed,
// which the caller opened for writing; with `ro` set a writer builds and
// logs what it would write and writes nothing.
#pragma once
#include <cstdint>

#include "disk/io/disk_desc.h"
#include "disk/io/lists.h"
#include "disk/tables/mbr_layout.h"
#include "disk/tables/part_desc.h"

// ---- "Intel" ----
// The MBR's four entries from the primary and extended records, then one
// extended boot record per logical record; 0, or 1 when a sector could not
// be read or written.
int write_part_i386(disk_desc *disk, const part_list_node *list, int ro);
int write_mbr_i386(disk_desc *disk, const part_list_node *list, int ro);
int write_all_log_i386(disk_desc *disk, const part_list_node *list, int ro);
// Fills a 16-byte entry from a record; `base` is the byte offset its first
// sector is counted from (0 in the MBR, the EBR or the extended partition
// in the chain).
void partition_to_i386_entry(const disk_desc *disk, uint8_t entry[MBR_ENTRY_SIZE], const part_desc *part, uint64_t base);
// Logs the bytes that differ between two sectors.
void compare_sectors_log(const disk_desc *disk, const uint8_t *original, const uint8_t *sector, unsigned int size);
// The built-in boot code: 446 bytes (code, then zeros), ending the sector with 0x55 0xAA.
void fill_boot_code(uint8_t sector[512]);
// Puts the built-in code before the table of sector 0; the table is kept.
int write_boot_code_i386(disk_desc *disk);
// Zeroes the four entries of the MBR.
int erase_table_i386(disk_desc *disk);
// Builds the extended partition around the logical records, in place of any
// the list held: the smallest (from the first logical's EBR sector to the
// end of the last logical) or, with `max`, the largest (from the end of the
// primary before to the start of the primary after, or the disk's end). It
// takes the lowest MBR entry no primary holds. The list is answered
// unchanged when there is no logical record, a primary lies among them, the
// first EBR has no room or all four entries are taken.
part_list_node *add_ext_part_i386(const disk_desc *disk, part_list_node *list, int max);
// Leaves `chosen` the only bootable record; with none chosen, the first
// bootable one in the list.
void keep_one_bootable(part_list_node *list, const part_desc *chosen);
void status_next_i386(const disk_desc *disk, part_desc *part);
void status_prev_i386(const disk_desc *disk, part_desc *part);

// ---- "EFI GPT" ----
// A new header, entry array and their backups, and a protective MBR.
int write_part_gpt(disk_desc *disk, const part_list_node *list, int ro);
// Copies at most `units` bytes of an 8-bit text as UTF-16LE units, zero-padded.
void latin1_to_utf16(uint8_t *destination, const char *source, unsigned int units);

// ---- the other kinds ----
// "None" has no table: writing succeeds and writes nothing.
int write_part_none(disk_desc *disk, const part_list_node *list, int ro);
// "XBox", "Sun" and "Mac" cannot be written: only a dry run succeeds.
int write_part_refused(disk_desc *disk, const part_list_node *list, int ro);
// The kinds whose partitions are either deleted or primary.
void status_toggle(const disk_desc *disk, part_desc *part);
