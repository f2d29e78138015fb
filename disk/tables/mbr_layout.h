// The MBR and the extended boot records of its chain by field name: boot
// code, four 16-byte entries, the end mark. The readers and checks read these
// fields through the bounded accessors of base/byte_read.h at these offsets;
// the writers put them at the same ones.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/byte_read.h"

enum mbr_field {
  MBR_BOOT_CODE = 0,               // up to the table
  MBR_DISK_SIGNATURE = 440,        // le32 disk identifier: boot code stops short of it
  MBR_TABLE_OFFSET = 446,          // the four entries
  MBR_MARKER = 510,                // le16 0xAA55
};

enum { MBR_BOOT_CODE_SIZE = MBR_TABLE_OFFSET - MBR_BOOT_CODE, MBR_ENTRY_SIZE = 16, MBR_ENTRIES = 4, MBR_MARKER_VALUE = 0xAA55, MBR_BOOTABLE = 0x80 };

enum mbr_entry_field {
  MBR_ENTRY_STATUS = 0,            // MBR_BOOTABLE or zero
  MBR_ENTRY_START_CHS = 1,         // 3 bytes, see mbr_chs_field
  MBR_ENTRY_TYPE = 4,              // zero for an unused entry
  MBR_ENTRY_END_CHS = 5,           // 3 bytes
  MBR_ENTRY_FIRST_SECTOR = 8,      // le32, from the start of the table's base
  MBR_ENTRY_SECTOR_COUNT = 12,     // le32
};

// A cylinder/head/sector triple inside an entry.
enum mbr_chs_field {
  MBR_CHS_HEAD = 0,
  MBR_CHS_SECTOR = 1,              // sector in bits 0-5, cylinder bits 8-9 in bits 6-7
  MBR_CHS_CYLINDER = 2,            // cylinder bits 0-7
};

inline bool mbr_has_end_mark(const unsigned char *sector, size_t size)
{
  return read_le16(sector, size, MBR_MARKER).value_or(0) == MBR_MARKER_VALUE;
}

// `sector` holds at least 512 bytes.
inline void mbr_set_end_mark(unsigned char *sector)
{
  sector[MBR_MARKER] = MBR_MARKER_VALUE & 0xFF;
  sector[MBR_MARKER + 1] = MBR_MARKER_VALUE >> 8;
}
