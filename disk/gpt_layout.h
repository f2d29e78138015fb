// The GPT header and its partition entries by field name. The reader and its
// checks read these fields through the bounded accessors of probe_util.h at
// these offsets; the writer puts them at the same ones.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/crc32.h"

enum gpt_header_field {
  GPT_HEADER_SIGNATURE = 0,      // 8 bytes, "EFI PART"
  GPT_HEADER_REVISION = 8,       // le32
  GPT_HEADER_SIZE = 12,          // le32, the bytes the header CRC covers
  GPT_HEADER_CRC = 16,           // le32, taken with this field zero
  GPT_HEADER_RESERVED = 20,      // le32, zero
  GPT_HEADER_MY_LBA = 24,        // le64, 1 for the primary header
  GPT_HEADER_ALTERNATE_LBA = 32, // le64, where the other header lies
  GPT_HEADER_FIRST_USABLE = 40,  // le64
  GPT_HEADER_LAST_USABLE = 48,   // le64
  GPT_HEADER_DISK_GUID = 56,     // 16 bytes
  GPT_HEADER_ENTRIES_LBA = 72,   // le64
  GPT_HEADER_ENTRY_COUNT = 80,   // le32
  GPT_HEADER_ENTRY_SIZE = 84,    // le32
  GPT_HEADER_ENTRIES_CRC = 88,   // le32, over count x size bytes
  GPT_HEADER_BYTES = 92,         // the fields above; a header may be longer
};

enum gpt_entry_field {
  GPT_ENTRY_TYPE = 0,            // 16 bytes, zero for an unused entry
  GPT_ENTRY_UNIQUE = 16,         // 16 bytes
  GPT_ENTRY_FIRST_LBA = 32,      // le64
  GPT_ENTRY_LAST_LBA = 40,       // le64, inclusive
  GPT_ENTRY_ATTRIBUTES = 48,     // le64
  GPT_ENTRY_NAME = 56,           // GPT_NAME_UNITS UTF-16LE units
};

enum { GPT_NAME_UNITS = 36, GPT_REVISION_1 = 0x00010000 };

inline constexpr char GPT_SIGNATURE[8] = {'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'};

inline uint32_t gpt_crc32(const void *data, size_t length)
{
  return crc32_update(data, length, 0xFFFFFFFFU) ^ 0xFFFFFFFFU;
}

// The CRC of the first `size` bytes of a header, its own CRC field counted as
// zero. `size` is at least GPT_HEADER_BYTES and lies inside the buffer.
inline uint32_t gpt_header_crc(const unsigned char *header, size_t size)
{
  static const unsigned char zero_crc[4] = {0, 0, 0, 0};
  uint32_t crc = crc32_update(header, GPT_HEADER_CRC, 0xFFFFFFFFU);
  crc = crc32_update(zero_crc, sizeof(zero_crc), crc);
  crc = crc32_update(header + GPT_HEADER_CRC + 4, size - GPT_HEADER_CRC - 4, crc);
  return crc ^ 0xFFFFFFFFU;
}
