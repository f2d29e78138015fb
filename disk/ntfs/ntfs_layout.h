// The NTFS boot sector by field name. The fields a FAT volume uses for its
// FATs and root folder must be zero here. Every reader, checker, rebuilder
// and repairer of an NTFS volume reads these fields through the bounded
// accessors of probe_util.h at these offsets, and writes them at the same
// ones.
#pragma once

enum ntfs_boot_field {
  NTFS_BOOT_JUMP = 0,
  NTFS_BOOT_OEM_ID = 3,                // 8 bytes, "NTFS    "
  NTFS_BOOT_BYTES_PER_SECTOR = 11,     // le16
  NTFS_BOOT_SECTORS_PER_CLUSTER = 13,  // u8; 240 to 253 stand for 2^(256 - code)
  NTFS_BOOT_RESERVED_SECTORS = 14,     // le16, zero
  NTFS_BOOT_FAT_COUNT = 16,            // u8, zero
  NTFS_BOOT_ROOT_ENTRIES = 17,         // le16, zero
  NTFS_BOOT_SECTORS16 = 19,            // le16, zero
  NTFS_BOOT_MEDIA = 21,                // u8
  NTFS_BOOT_FAT_LENGTH = 22,           // le16, zero
  NTFS_BOOT_SECTORS_PER_TRACK = 24,    // le16
  NTFS_BOOT_HEADS = 26,                // le16
  NTFS_BOOT_HIDDEN_SECTORS = 28,       // le32
  NTFS_BOOT_SECTORS32 = 32,            // le32, zero
  NTFS_BOOT_DRIVE = 36,                // le32, 0x00800080
  NTFS_BOOT_TOTAL_SECTORS = 40,        // le64, the boot sector's copy in the last one not counted
  NTFS_BOOT_MFT_LCN = 48,              // le64
  NTFS_BOOT_MFTMIRR_LCN = 56,          // le64
  NTFS_BOOT_CLUSTERS_PER_MFT_RECORD = 64,   // s8: clusters, or negative for 2^-n bytes
  NTFS_BOOT_CLUSTERS_PER_INDEX_RECORD = 68, // s8, alike
  NTFS_BOOT_SERIAL = 72,               // le64
  NTFS_BOOT_MARKER = 510,              // le16 0xAA55
};
