// One MFT record taken apart: its file names, its data streams with their
// decoded run lists, its times and flags. Everything here reads a record
// buffer through the bounded accessor and never trusts a length found in it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct disk_desc;

enum {
  NTFS_AT_STANDARD_INFORMATION = 0x10,
  NTFS_AT_ATTRIBUTE_LIST = 0x20,
  NTFS_AT_FILE_NAME = 0x30,
  NTFS_AT_VOLUME_NAME = 0x60,
  NTFS_AT_DATA = 0x80,
  NTFS_AT_INDEX_ROOT = 0x90,
  NTFS_AT_END = 0xFFFFFFFF,
};

enum { NTFS_RECORD_IN_USE = 1, NTFS_RECORD_IS_DIRECTORY = 2 };

// Run-list clusters that have no place on the volume.
enum : int64_t { NTFS_LCN_HOLE = -1, NTFS_LCN_NOT_MAPPED = -2 };

// Name spaces of a $FILE_NAME.
enum { NTFS_NAME_POSIX = 0, NTFS_NAME_WIN32 = 1, NTFS_NAME_DOS = 2, NTFS_NAME_WIN32_AND_DOS = 3 };

// The root folder's record.
enum : uint64_t { NTFS_ROOT_RECORD = 5 };

struct ntfs_run {
  int64_t vcn;
  int64_t lcn;     // a cluster number, NTFS_LCN_HOLE or NTFS_LCN_NOT_MAPPED
  int64_t length;  // clusters, above 0
};

struct ntfs_undelete_name {
  std::string name;  // UTF-8, a "/" of the on-disk name written as "_"
  unsigned int name_space;
  uint64_t allocated_size;
  uint64_t data_size;
  uint32_t flags;
  int64_t creation_time;  // raw NTFS times
  int64_t modification_time;
  int64_t mft_change_time;
  int64_t access_time;
  uint64_t parent_record;  // 48 bits
  uint16_t parent_sequence;
};

struct ntfs_undelete_data {
  bool resident;
  bool compressed;
  bool encrypted;
  bool named;
  std::string stream_name;
  std::vector<uint8_t> value;  // a resident stream's bytes
  uint64_t allocated_size;
  uint64_t data_size;
  uint64_t initialized_size;
  unsigned int compression_unit;  // log2 of clusters per compression unit
  bool runlist_valid;             // false when the mapping pairs could not be decoded
  std::vector<ntfs_run> runlist;  // in VCN order, without a terminating element
};

struct ntfs_undelete_record {
  uint64_t number;
  uint16_t sequence;
  uint16_t flags;  // NTFS_RECORD_IN_USE, NTFS_RECORD_IS_DIRECTORY
  int64_t modification_time;  // seconds since 1970
  bool attr_list;
  bool directory;
  uint64_t size;
  std::vector<ntfs_undelete_name> names;
  std::vector<ntfs_undelete_data> data;
  int preferred;  // index into names, -1 when the record has none
};

// Applies the update sequence array of one multi-sector record in place:
// false when the array does not fit the record or a sector's check value
// differs (a torn or damaged record).
bool ntfs_apply_fixups(uint8_t *record, size_t size);

// Parses a record whose fixups are applied. False when it is no file record
// ("FILE" magic, sane header); the record is then left empty. Attributes that
// do not fit are left out, never read past, and said on the disk's log.
bool ntfs_parse_record(const disk_desc *disk, const uint8_t *record, size_t size, uint64_t number,
                       ntfs_undelete_record *out);

// Decodes the mapping pairs of a non-resident attribute found at `attribute`
// (its `length` bytes). An element starting after VCN 0 is preceded by an
// unmapped element. False on a malformed array.
bool ntfs_decode_runlist(const uint8_t *attribute, size_t length, std::vector<ntfs_run> *runs);

// The unnamed $DATA stream, or null.
const ntfs_undelete_data *ntfs_unnamed_data(const ntfs_undelete_record &record);

// 100-nanosecond units since 1601 as seconds since 1970.
int64_t ntfs_time_to_unix(int64_t ntfs_time);

// Expands LZNT1 data (one compression unit) into `out_size` bytes; what the
// data does not cover stays zero. False on a malformed chunk, whose bytes
// so far are kept.
bool ntfs_lznt1_decompress(const uint8_t *in, size_t in_size, uint8_t *out, size_t out_size);
