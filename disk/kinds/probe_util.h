// Shared pieces of the boot-sector checks and file-system probes: the one
// bounded accessor through which every superblock byte is read, the GPT type
// a probe gives, and the log helpers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/byte_read.h"
#include "disk/io/disk_desc.h"
#include "disk/io/disk_log.h"
#include "disk/tables/gpt_layout.h"
#include "disk/tables/part_desc.h"

// A superblock buffer and how many of its bytes may be read. A probe's fields
// lie at fixed places inside its kind's buffer; one outside the view reads as
// 0 here (or no match), so a field that falls off the end fails its test.
struct fs_bytes {
  const unsigned char *data;
  size_t size;
};

inline fs_bytes fs_view(const unsigned char *data, size_t size) { return fs_bytes{data, size}; }

// A probe reads dozens of fields from one superblock view; the bounds are base's.
inline uint8_t fs_u8(fs_bytes b, size_t offset) { return read_u8(b.data, b.size, offset).value_or(0); }
inline uint16_t fs_le16(fs_bytes b, size_t offset) { return read_le16(b.data, b.size, offset).value_or(0); }
inline uint32_t fs_le32(fs_bytes b, size_t offset) { return read_le32(b.data, b.size, offset).value_or(0); }
inline uint64_t fs_le64(fs_bytes b, size_t offset) { return read_le64(b.data, b.size, offset).value_or(0); }
inline uint16_t fs_be16(fs_bytes b, size_t offset) { return read_be16(b.data, b.size, offset).value_or(0); }
inline uint32_t fs_be32(fs_bytes b, size_t offset) { return read_be32(b.data, b.size, offset).value_or(0); }
inline uint64_t fs_be64(fs_bytes b, size_t offset) { return read_be64(b.data, b.size, offset).value_or(0); }
inline uint16_t fs_get16(fs_bytes b, size_t offset, bool big_endian)
{
  return read_u16(b.data, b.size, offset, big_endian).value_or(0);
}
inline uint32_t fs_get32(fs_bytes b, size_t offset, bool big_endian)
{
  return read_u32(b.data, b.size, offset, big_endian).value_or(0);
}
inline uint64_t fs_get64(fs_bytes b, size_t offset, bool big_endian)
{
  return read_u64(b.data, b.size, offset, big_endian).value_or(0);
}
inline bool fs_match(fs_bytes b, size_t offset, const void *text, size_t length)
{
  return bytes_match(b.data, b.size, offset, text, length);
}

// Copies the 16 bytes at `offset` (zeros when they fall outside).
void fs_copy16(fs_bytes b, size_t offset, uint8_t destination[16]);
// Label of at most `length` bytes from `offset`, stopping at a zero byte.
void fs_set_label(part_desc *part, fs_bytes b, size_t offset, size_t length);

// Reads exactly `count` bytes; false on a short read.
bool fs_read(disk_desc *disk, void *buffer, unsigned int count, uint64_t offset);

void fs_set_gpt_type(part_desc *part, const uint8_t guid[16]);

// Sets the ids a Linux file system gets: "Intel", Sun and Mac type 0x83 and basic data.
void fs_set_linux_ids(part_desc *part);

// What a check of a partition answers. A read error is told apart from a
// superblock that is not there, though both leave the partition unconfirmed.
enum class probe_result { match, no_match, read_error };

// The signature every probe's test shares.
typedef probe_result (*fs_test_fn)(const disk_desc *disk, const unsigned char *buffer, part_desc *part);
// Sets the information text (at most 79 characters).
void fs_set_info(part_desc *part, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Logs (shown) the geometry of a boot sector that differs from the disk's.
void fs_warn_geometry(const disk_desc *disk, unsigned int heads, unsigned int sectors, const char *kind);

// Logs (info) a text with "%u/%u/%u" for the cylinder, head and sector of the partition start.
void fs_log_at(const disk_desc *disk, const part_desc *part, const char *format);
