// The FAT boot sector by field name: where each field of the BIOS parameter
// block and of the FAT12/16 and FAT32 extended blocks lies. Every reader,
// checker, rebuilder and repairer of a FAT volume reads these fields through
// the bounded accessors of probe_util.h at these offsets, and writes them at
// the same ones.
#pragma once

enum fat_boot_field {
  FAT_BOOT_JUMP = 0,                 // EB xx 90 or E9 xx xx
  FAT_BOOT_OEM_NAME = 3,             // 8 bytes
  FAT_BOOT_BYTES_PER_SECTOR = 11,    // le16
  FAT_BOOT_SECTORS_PER_CLUSTER = 13, // u8
  FAT_BOOT_RESERVED_SECTORS = 14,    // le16, the boot sector included
  FAT_BOOT_FAT_COUNT = 16,           // u8
  FAT_BOOT_ROOT_ENTRIES = 17,        // le16, 0 on FAT32
  FAT_BOOT_TOTAL_SECTORS16 = 19,     // le16, 0 when the 32-bit count holds it
  FAT_BOOT_MEDIA = 21,               // u8, also the first byte of each FAT
  FAT_BOOT_FAT_LENGTH16 = 22,        // le16 sectors per FAT, 0 on FAT32
  FAT_BOOT_SECTORS_PER_TRACK = 24,   // le16
  FAT_BOOT_HEADS = 26,               // le16
  FAT_BOOT_HIDDEN_SECTORS = 28,      // le32
  FAT_BOOT_TOTAL_SECTORS32 = 32,     // le32

  // FAT12 and FAT16 extended block.
  FAT16_BOOT_DRIVE = 36,
  FAT16_BOOT_SIGNATURE = 38,         // 0x29 when serial, label and type follow
  FAT16_BOOT_SERIAL = 39,
  FAT16_BOOT_LABEL = 43,             // 11 bytes
  FAT16_BOOT_FS_TYPE = 54,           // 8 bytes

  // FAT32 extended block.
  FAT32_BOOT_FAT_LENGTH = 36,        // le32 sectors per FAT
  FAT32_BOOT_FLAGS = 40,             // le16; bit 7: one active FAT, no mirroring
  FAT32_BOOT_VERSION = 42,           // minor, then major byte
  FAT32_BOOT_ROOT_CLUSTER = 44,      // le32
  FAT32_BOOT_INFO_SECTOR = 48,       // le16
  FAT32_BOOT_BACKUP_SECTOR = 50,     // le16
  FAT32_BOOT_DRIVE = 64,
  FAT32_BOOT_SIGNATURE = 66,
  FAT32_BOOT_SERIAL = 67,
  FAT32_BOOT_LABEL = 71,             // 11 bytes
  FAT32_BOOT_FS_TYPE = 82,           // 8 bytes, "FAT32   "

  FAT_BOOT_MARKER = 510,             // le16 0xAA55
};

// The FAT32 information sector.
enum fat32_info_field {
  FAT32_INFO_LEAD_SIGNATURE = 0,     // "RRaA"
  FAT32_INFO_STRUCT_SIGNATURE = 484, // "rrAa"
  FAT32_INFO_FREE_COUNT = 488,       // le32, 0xFFFFFFFF when unknown
  FAT32_INFO_NEXT_FREE = 492,        // le32
};

// The FAT32 copy of the boot sector lies this many sectors in.
enum { FAT32_BACKUP_BOOT_SECTOR = 6 };

enum { FAT_BOOT_MARKER_VALUE = 0xAA55, FAT_BOOT_EXTENDED_SIGNATURE = 0x29 };
