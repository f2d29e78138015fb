// Stand-ins for two system records an NTFS volume can be listed without:
// $Volume (record 3), which $MFTMirr holds a copy of, and $Bitmap (record 6),
// replaced where no copy is left by a record whose data reads as zeros, so
// every cluster counts as possibly free. Only what a reader is shown
// changes; the disk is never written.
#pragma once
#include <cstdint>

enum {
  NTFS_STAND_IN_VOLUME = 1,  // record 3 shown from $MFTMirr
  NTFS_STAND_IN_BITMAP = 2,  // record 6 shown from $MFTMirr or built
  NTFS_STAND_IN_RECORD_MAX = 4096,
};

struct ntfs_stand_in_record {
  uint64_t offset;  // from the volume start
  uint8_t bytes[NTFS_STAND_IN_RECORD_MAX];
};

struct ntfs_stand_in {
  uint32_t replaced;  // NTFS_STAND_IN_* bits; 0: the volume needs none
  uint32_t record_size;
  ntfs_stand_in_record volume;
  ntfs_stand_in_record bitmap;
  // The bytes a built $Bitmap's data covers (the tail of $LogFile's first
  // run), shown as zeros.
  uint64_t zeros_from;
  uint64_t zeros_to;
};

// Reads `length` bytes at `offset` from the volume start; false on a short read.
typedef bool (*ntfs_volume_read_fn)(void *context, uint8_t *buffer, uint32_t length, uint64_t offset);

// Looks at records 3 and 6 of the volume whose 512-byte boot sector is
// `boot` and fills `stand_in` for those that are no readable file record.
void ntfs_stand_in_prepare(const uint8_t *boot, ntfs_volume_read_fn read, void *context, ntfs_stand_in *stand_in);

// Lays the stand-ins over `length` bytes read at `offset` from the volume start.
void ntfs_stand_in_apply(const ntfs_stand_in *stand_in, uint64_t offset, uint8_t *buffer, uint64_t length);
