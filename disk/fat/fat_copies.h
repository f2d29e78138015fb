// The second FAT standing in for the first where the first cannot be
// trusted. A sector of the first that the disk could not read comes back as
// zeros, so a sector that is zeros in the first and not in the second is
// taken from the second; when the first FAT does not even start with the
// media byte and the second does, the second is read whole. Only what a
// reader is shown changes; the disk is never written.
#pragma once
#include <cstdint>

// Where the first two FATs lie, in the caller's offsets.
struct fat_copies {
  uint64_t first;  // 0: no second copy to read from
  uint64_t second;
  uint64_t length;
  bool whole;
};

// Reads `length` bytes at `offset`, in the caller's offsets; false on a
// short read.
typedef bool (*fat_copies_read_fn)(void *context, uint8_t *buffer, uint64_t length, uint64_t offset);

// Fills `fats` for the volume that starts at `base` with the 512-byte boot
// sector `boot`, counting its reserved and FAT sectors in `sector_size`
// bytes: true when the boot sector names a second copy that mirrors the
// first and both end before `end`.
bool fat_copies_find(const uint8_t *boot, uint32_t sector_size, uint64_t base, uint64_t end, fat_copies_read_fn read,
                     void *context, fat_copies *fats);

// Puts the second FAT's sectors over those of the first in `buffer`, of
// which `length` bytes were read at `offset`, where the first cannot be
// trusted. Only whole 512-byte sectors of the first FAT are judged: part of
// one says nothing. True when the second FAT was read over every sector
// judged, false when it was not needed or could not be read.
bool fat_copies_apply(const fat_copies *fats, fat_copies_read_fn read, void *context, uint64_t offset,
                      uint8_t *buffer, uint64_t length);

// True when no 512-byte sector of `buffer` is all zeros. The disk leaves
// zeros where it could not read, so a read said to have failed whose sectors
// all hold bytes lost none of them.
bool fat_copies_none_lost(const uint8_t *buffer, uint64_t length);
