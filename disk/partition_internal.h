// Helpers shared by the partition-table readers. Every byte a reader takes
// from a sector goes through the bounded accessors below: a field that would
// lie past the buffer reads as zero.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "disk/disk_desc.h"
#include "disk/lists.h"
#include "disk/part_desc.h"
#include "disk/probe_util.h"

struct byte_view {
  const uint8_t *data;
  size_t size;
};

inline bool view_has(byte_view v, size_t offset, size_t length)
{
  return offset <= v.size && length <= v.size - offset;
}

inline uint8_t get_u8(byte_view v, size_t offset)
{
  return view_has(v, offset, 1) ? v.data[offset] : 0;
}

inline uint16_t get_le16(byte_view v, size_t offset)
{
  if (!view_has(v, offset, 2))
    return 0;
  return (uint16_t)(v.data[offset] | (v.data[offset + 1] << 8));
}

inline uint32_t get_le32(byte_view v, size_t offset)
{
  if (!view_has(v, offset, 4))
    return 0;
  return (uint32_t)v.data[offset] | ((uint32_t)v.data[offset + 1] << 8) | ((uint32_t)v.data[offset + 2] << 16) |
         ((uint32_t)v.data[offset + 3] << 24);
}

inline uint64_t get_le64(byte_view v, size_t offset)
{
  if (!view_has(v, offset, 8))
    return 0;
  return (uint64_t)get_le32(v, offset) | ((uint64_t)get_le32(v, offset + 4) << 32);
}

inline uint16_t get_be16(byte_view v, size_t offset)
{
  if (!view_has(v, offset, 2))
    return 0;
  return (uint16_t)((v.data[offset] << 8) | v.data[offset + 1]);
}

inline uint32_t get_be32(byte_view v, size_t offset)
{
  if (!view_has(v, offset, 4))
    return 0;
  return ((uint32_t)v.data[offset] << 24) | ((uint32_t)v.data[offset + 1] << 16) | ((uint32_t)v.data[offset + 2] << 8) |
         (uint32_t)v.data[offset + 3];
}

// True when the bytes at `offset` equal `magic` (length bytes).
inline bool has_bytes(byte_view v, size_t offset, const void *magic, size_t length)
{
  return view_has(v, offset, length) && memcmp(v.data + offset, magic, length) == 0;
}

// Copies `length` bytes at `offset` into `destination` (zeros past the view).
inline void get_bytes(byte_view v, size_t offset, void *destination, size_t length)
{
  memset(destination, 0, length);
  if (view_has(v, offset, length))
    memcpy(destination, v.data + offset, length);
}

inline bool has_end_mark(byte_view v)
{
  return get_u8(v, 510) == 0x55 && get_u8(v, 511) == 0xAA;
}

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
int test_structure_no_overlap(const part_list_node *list);
// init_structure of the kinds other than Intel and None.
void init_structure_common(const disk_desc *disk, part_list_node *list, int verbose);

// The file-system tests of a disk whose first sector is a FAT or an NTFS
// boot sector: `sector` as read, `copy` with its repaired fields.
int whole_disk_check_fat(disk_desc *disk, part_desc *part, const unsigned char *sector, const unsigned char *copy);
int whole_disk_check_ntfs(disk_desc *disk, part_desc *part, const unsigned char *sector, const unsigned char *copy);

// Looks for a file system on the whole disk for the "None" kind: an md
// member near the end first, then the signature probes at offset 0. The
// record is reset when nothing is found.
void none_find_file_system(disk_desc *disk, part_desc *part, int verbose);

// True for the GPT types whose partitions hold a Windows or Linux file
// system ("MS Data", "MS Reserved").
bool is_gpt_data_type(const uint8_t guid[16]);

// Shared tail of the kinds' checks when a partition could not be confirmed.
void report_failed_check(disk_desc *disk, part_desc *part, int saveheader);
