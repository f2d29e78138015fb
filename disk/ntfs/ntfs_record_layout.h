// An MFT record by field name: the FILE record header, the attribute header
// with its resident and non-resident tails, and the values of
// $STANDARD_INFORMATION and $FILE_NAME. Readers take these fields through
// the bounded accessors of probe_util.h at these offsets, each view bounded
// by the record or the attribute it lies in; the stand-in builder writes
// them at the same ones.
#pragma once
#include "disk/kinds/probe_util.h"

enum ntfs_record_field {
  NTFS_RECORD_MAGIC = 0,             // 4 bytes, "FILE"
  NTFS_RECORD_USA_OFFSET = 4,        // le16, where the update sequence array lies
  NTFS_RECORD_USA_COUNT = 6,         // le16, the check value and one entry per sector
  NTFS_RECORD_LSN = 8,               // le64
  NTFS_RECORD_SEQUENCE = 16,         // le16, raised each time the record is freed
  NTFS_RECORD_LINKS = 18,            // le16
  NTFS_RECORD_ATTRIBUTES = 20,       // le16, where the first attribute starts
  NTFS_RECORD_FLAGS = 22,            // le16, NTFS_RECORD_IN_USE, NTFS_RECORD_IS_DIRECTORY
  NTFS_RECORD_BYTES_IN_USE = 24,     // le32, up to the end marker's attribute
  NTFS_RECORD_BYTES_ALLOCATED = 28,  // le32, the record size
  NTFS_RECORD_BASE = 32,             // le64, the base record of an extension record
  NTFS_RECORD_NEXT_INSTANCE = 40,    // le16, the instance the next attribute gets
  NTFS_RECORD_NUMBER = 44,           // le32, the record's own number
  NTFS_RECORD_HEADER_BYTES = 48,     // where the update sequence array usually lies
};

// Each 512 bytes of a record end in the update sequence's check value; the
// bytes stored there live in the array.
enum { NTFS_FIXUP_STRIDE = 512 };

enum ntfs_attribute_field {
  NTFS_ATTR_TYPE = 0,                // le32, NTFS_AT_*
  NTFS_ATTR_LENGTH = 4,              // le32, to the next attribute
  NTFS_ATTR_NON_RESIDENT = 8,        // u8, 0 when the value lies in the record
  NTFS_ATTR_NAME_UNITS = 9,          // u8, UTF-16LE units of the stream name
  NTFS_ATTR_NAME_OFFSET = 10,        // le16, from the attribute's start
  NTFS_ATTR_FLAGS = 12,              // le16, compressed, encrypted, sparse
  NTFS_ATTR_INSTANCE = 14,           // le16
  NTFS_ATTR_HEADER_BYTES = 16,

  // A resident attribute's tail.
  NTFS_RESIDENT_VALUE_LENGTH = 16,   // le32
  NTFS_RESIDENT_VALUE_OFFSET = 20,   // le16, from the attribute's start
  NTFS_RESIDENT_FLAGS = 22,          // u8, 1: indexed
  NTFS_RESIDENT_HEADER_BYTES = 24,

  // A non-resident attribute's tail.
  NTFS_NON_RESIDENT_LOWEST_VCN = 16,       // le64, where this piece of the run list starts
  NTFS_NON_RESIDENT_HIGHEST_VCN = 24,      // le64, inclusive
  NTFS_NON_RESIDENT_MAPPING_PAIRS = 32,    // le16, from the attribute's start
  NTFS_NON_RESIDENT_COMPRESSION_UNIT = 34, // u8, log2 of clusters per unit
  NTFS_NON_RESIDENT_ALLOCATED_SIZE = 40,   // le64
  NTFS_NON_RESIDENT_DATA_SIZE = 48,        // le64
  NTFS_NON_RESIDENT_INITIALIZED_SIZE = 56, // le64
  NTFS_NON_RESIDENT_HEADER_BYTES = 64,     // 72 on a compressed stream: its compressed size follows
};

// Times are le64 counts of 100 ns since 1601.
enum ntfs_standard_information_field {
  NTFS_SI_CREATION_TIME = 0,
  NTFS_SI_MODIFICATION_TIME = 8,
  NTFS_SI_MFT_CHANGE_TIME = 16,
  NTFS_SI_ACCESS_TIME = 24,
  NTFS_SI_FILE_ATTRIBUTES = 32,      // le32
  NTFS_SI_VALUE_BYTES = 72,          // since NTFS 3.0; 48 before
};

// The value of $INDEX_ROOT.
enum ntfs_index_root_field {
  NTFS_IR_TYPE = 0,                  // le32, the attribute the index sorts, NTFS_AT_FILE_NAME for a folder
  NTFS_IR_COLLATION = 4,             // le32
  NTFS_IR_BLOCK_SIZE = 8,            // le32, bytes of each index record
  NTFS_IR_CLUSTERS_PER_BLOCK = 12,   // u8
};

enum ntfs_file_name_field {
  NTFS_FN_PARENT = 0,                // le64, record number in the low 48 bits, sequence above
  NTFS_FN_CREATION_TIME = 8,
  NTFS_FN_MODIFICATION_TIME = 16,
  NTFS_FN_MFT_CHANGE_TIME = 24,
  NTFS_FN_ACCESS_TIME = 32,
  NTFS_FN_ALLOCATED_SIZE = 40,       // le64
  NTFS_FN_DATA_SIZE = 48,            // le64
  NTFS_FN_FILE_ATTRIBUTES = 56,      // le32
  NTFS_FN_REPARSE = 60,              // le32
  NTFS_FN_NAME_UNITS = 64,           // u8
  NTFS_FN_NAME_SPACE = 65,           // u8, NTFS_NAME_*
  NTFS_FN_NAME = 66,                 // the name's UTF-16LE units
};

// The value of a resident attribute seen through `attribute`, whose size is
// the attribute's length, or an empty view when the value does not fit it.
inline fs_bytes ntfs_resident_value(fs_bytes attribute)
{
  if (attribute.size < NTFS_RESIDENT_HEADER_BYTES)
    return fs_view(nullptr, 0);
  const uint32_t length = fs_le32(attribute, NTFS_RESIDENT_VALUE_LENGTH);
  const uint16_t offset = fs_le16(attribute, NTFS_RESIDENT_VALUE_OFFSET);
  if (offset > attribute.size || length > attribute.size - offset)
    return fs_view(nullptr, 0);
  return fs_view(attribute.data + offset, length);
}
