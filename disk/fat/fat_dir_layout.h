// A FAT directory entry by field name: the 32-byte short (8.3) entry, the
// long-name part that takes the same room, the marks of the first name byte
// and the attribute bits. Every reader, checker, rebuilder and repairer of a
// FAT folder reads an entry's fields at these offsets through the accessors
// below, and writes them at the same ones.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/byte_read.h"

enum { FAT_DIR_ENTRY_SIZE = 32, FAT_LFN_MAX_PARTS = 20 };

enum fat_short_field {
  FAT_SHORT_NAME = 0,           // 8 bytes, space-padded; the first byte also marks, see fat_entry_mark
  FAT_SHORT_EXTENSION = 8,      // 3 bytes, space-padded
  FAT_SHORT_ATTRIBUTES = 11,    // u8, fat_attribute bits
  FAT_SHORT_CASE = 12,          // u8, FAT_CASE_* bits: the name is shown in lower case
  FAT_SHORT_CLUSTER_HIGH = 20,  // le16, FAT32 only
  FAT_SHORT_TIME = 22,          // le16, last written
  FAT_SHORT_DATE = 24,          // le16, last written
  FAT_SHORT_CLUSTER_LOW = 26,   // le16
  FAT_SHORT_FILE_SIZE = 28,     // le32
};

enum { FAT_SHORT_BASE_SIZE = FAT_SHORT_EXTENSION - FAT_SHORT_NAME, FAT_SHORT_NAME_SIZE = 11 };

// Its 13 UTF-16 units lie in three pieces, around the attributes and the
// cluster a short entry's reader looks at.
enum fat_lfn_field {
  FAT_LFN_SEQUENCE = 0,                       // u8, part number from 1, FAT_LFN_LAST_PART on the last
  FAT_LFN_UNITS1 = 1,                         // 5 le16 units
  FAT_LFN_ATTRIBUTES = FAT_SHORT_ATTRIBUTES,  // u8, FAT_ATTR_LONG_NAME
  FAT_LFN_CHECKSUM = 13,                      // u8, of the short name that follows the run
  FAT_LFN_UNITS2 = 14,                        // 6 le16 units
  FAT_LFN_CLUSTER = FAT_SHORT_CLUSTER_LOW,    // le16, zero
  FAT_LFN_UNITS3 = 28,                        // 2 le16 units
};

enum { FAT_LFN_PART_UNITS = 13 };

// The first name byte of an entry.
enum fat_entry_mark {
  FAT_ENTRY_END = 0x00,       // no entry from here on
  FAT_ENTRY_DELETED = 0xE5,
  FAT_ENTRY_KANJI_E5 = 0x05,  // a short name whose first byte really is 0xE5
  FAT_LFN_LAST_PART = 0x40,   // on a long-name sequence number
  FAT_LFN_SEQUENCE_MASK = 0x3F,
};

enum fat_attribute {
  FAT_ATTR_READ_ONLY = 0x01,
  FAT_ATTR_VOLUME = 0x08,
  FAT_ATTR_DIRECTORY = 0x10,
  FAT_ATTR_LONG_NAME = 0x0F,  // read-only, hidden, system and volume at once
  FAT_ATTR_RESERVED = 0xC0,   // never set on an entry a file system wrote
};

enum { FAT_CASE_LOWER_BASE = 0x08, FAT_CASE_LOWER_EXTENSION = 0x10 };

// `entry` holds FAT_DIR_ENTRY_SIZE bytes.
inline uint8_t fat_entry_u8(const unsigned char *entry, unsigned int field)
{
  return read_u8(entry, FAT_DIR_ENTRY_SIZE, field).value_or(0);
}
inline uint16_t fat_entry_le16(const unsigned char *entry, unsigned int field)
{
  return read_le16(entry, FAT_DIR_ENTRY_SIZE, field).value_or(0);
}
inline uint32_t fat_entry_le32(const unsigned char *entry, unsigned int field)
{
  return read_le32(entry, FAT_DIR_ENTRY_SIZE, field).value_or(0);
}

// The names of the "." and ".." entries that open every sub-directory.
inline constexpr char FAT_DOT_NAME[] = ".          ";
inline constexpr char FAT_DOTDOT_NAME[] = "..         ";

// True when the `size` bytes at `block` open with the "." and ".." entries.
inline bool fat_opens_subdirectory(const unsigned char *block, size_t size)
{
  return size >= 2 * FAT_DIR_ENTRY_SIZE && memcmp(block + FAT_SHORT_NAME, FAT_DOT_NAME, FAT_SHORT_NAME_SIZE) == 0 &&
         memcmp(block + FAT_DIR_ENTRY_SIZE + FAT_SHORT_NAME, FAT_DOTDOT_NAME, FAT_SHORT_NAME_SIZE) == 0;
}

// The first cluster of a FAT32 entry, both halves.
inline uint32_t fat_entry_cluster32(const unsigned char *entry)
{
  return (((uint32_t)fat_entry_le16(entry, FAT_SHORT_CLUSTER_HIGH) << 16) |
          fat_entry_le16(entry, FAT_SHORT_CLUSTER_LOW)) &
         0x0FFFFFFF;
}
