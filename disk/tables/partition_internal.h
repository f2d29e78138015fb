// Helpers shared by the partition-table readers. Every byte a reader takes
// from a sector goes through the bounded accessors of disk/probe_util.h and
// the two below: a field that would lie past the buffer reads as zero.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "disk/io/disk_desc.h"
#include "disk/io/lists.h"
#include "disk/tables/mbr_layout.h"
#include "disk/tables/part_desc.h"
#include "disk/kinds/probe_util.h"

// Copies `length` bytes at `offset` into `destination` (zeros past the view).
inline void get_bytes(fs_bytes v, size_t offset, void *destination, size_t length)
{
  memset(destination, 0, length);
  if (offset <= v.size && length <= v.size - offset)
    memcpy(destination, v.data + offset, length);
}

inline bool has_end_mark(fs_bytes v) { return mbr_has_end_mark(v.data, v.size); }

// a * b into `result`; false when the product does not fit 64 bits.
inline bool mul_u64(uint64_t a, uint64_t b, uint64_t *result)
{
  return !__builtin_mul_overflow(a, b, result);
}

// Inserts without force and frees the record when an equal one is listed.
part_list_node *insert_or_free(part_list_node *list, part_desc *part);

struct type_name_entry {
  unsigned int id;
  const char *name;
};
// Name of `id` in a table that ends with a null name; null when unlisted.
const char *type_name_lookup(const type_name_entry *table, unsigned int id);

// Marks every two records of which the later starts at or before the
// earlier's last byte; clears all other marks first.
void mark_overlapping(part_list_node *list);
// The unmarked records, sharing the list's records.
part_list_node *unmarked_records(const part_list_node *list);
part_list_node *init_part_order_unchanged(const disk_desc *disk, part_list_node *list);
// test_structure of the kinds that only forbid overlaps.
int test_structure_no_overlap(const disk_desc *disk, const part_list_node *list);
// init_structure of the kinds other than Intel and None.
void init_structure_common(const disk_desc *disk, part_list_node *list);

// The file-system tests of a disk whose first sector is a FAT or an NTFS
// boot sector: `sector` as read, `copy` with its repaired fields.
int whole_disk_check_fat(disk_desc *disk, part_desc *part, const unsigned char *sector, const unsigned char *copy);
int whole_disk_check_ntfs(disk_desc *disk, part_desc *part, const unsigned char *sector, const unsigned char *copy);

// Looks for a file system on the whole disk for the "None" kind: an md
// member near the end first, then the signature probes at offset 0. The
// record is reset when nothing is found.
void none_find_file_system(disk_desc *disk, part_desc *part);

// True for the GPT types whose partitions hold a Windows or Linux file
// system ("MS Data", "MS Reserved").
bool is_gpt_data_type(const uint8_t guid[16]);

// Shared tail of the kinds' checks when a partition could not be confirmed.
void report_failed_check(disk_desc *disk, part_desc *part, int saveheader);
