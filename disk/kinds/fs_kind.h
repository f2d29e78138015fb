// File-system and volume-manager kinds, each declared once by its probe file
// and listed in fs_kinds.cpp. The partition checks, the "None" table's check
// and names, and the lost-partition probes all find a kind's steps through
// that list, so a new kind is one probe file (its record, its upart_type
// numbers and their names) and one line in fs_kinds.cpp.
#pragma once
#include <cstdint>

#include "disk/io/disk_desc.h"
#include "disk/tables/part_desc.h"
#include "disk/kinds/probe_util.h"

// Bytes that stand at a fixed place in every superblock of a kind.
struct fs_magic {
  const char *bytes;  // nullptr ends a kind's list
  unsigned int length;
  unsigned int offset;  // from the superblock's start
};

typedef probe_result (*fs_check_fn)(disk_desc *disk, part_desc *part);
typedef probe_result (*fs_recover_fn)(disk_desc *disk, const unsigned char *sb, part_desc *part);
// The lost-partition search's step for a kind whose found start depends on
// where the superblock was read: `place` bytes past the candidate start.
typedef probe_result (*fs_recover_at_fn)(disk_desc *disk, const unsigned char *sb, part_desc *part, uint32_t place);
// Fills the information text and the label from a superblock the test accepted.
typedef void (*fs_label_fn)(fs_bytes sb, part_desc *part);

enum { FS_KIND_TYPES = 4, FS_KIND_MAGICS = 4, FS_KIND_PLACES = 2 };

// A upart_type value a kind's test gives and the name the "None" table shows
// a partition of it by.
struct fs_type {
  int upart_type;  // UP_UNK ends a kind's list
  const char *name;
};

// Partition types several kinds share, and which of them a kind may be in.
// A type that calls for particular kinds (swap, LVM, a BSD label...) names
// them in its table's rules instead.
enum : unsigned {
  FS_IN_LINUX = 1u << 0,        // typed Linux (0x83) in an "Intel", Sun or Mac table
  FS_IN_INTEL_LINUX = 1u << 1,  // typed Linux in an "Intel" table, not in the others
  FS_IN_GPT_DATA = 1u << 2,     // a GPT data partition
};

struct fs_kind {
  const char *name = nullptr;
  fs_type types[FS_KIND_TYPES] = {};
  // Any one of them is in every superblock the test accepts; an empty list
  // means the test itself must always be asked.
  fs_magic magics[FS_KIND_MAGICS] = {};
  // Superblock positions from the partition start: the first is where the
  // check reads; the lost-partition search offers a buffer at each (0 ends,
  // except as the first). A kind with no recover step is never searched for.
  uint32_t places[FS_KIND_PLACES] = {};
  uint32_t buffer_size = 0;
  fs_test_fn test = nullptr;
  fs_label_fn read_label = nullptr;
  // A check of its own, for kinds whose superblock is not at one place or
  // whose failure is reported; otherwise test and read_label at places[0].
  fs_check_fn check = nullptr;
  fs_recover_fn recover = nullptr;
  fs_recover_at_fn recover_at = nullptr;  // used instead of recover by the search when set
  unsigned found_in = 0;                  // FS_IN_* bits
  // Where a partition that may hold several kinds checks this one: lower
  // first, equal ranks in the order of fs_kinds[]; the first check that
  // confirms names the partition.
  unsigned rank = 0;
};

// In the lost-partition search's order at each place; ends with nullptr.
extern const fs_kind *const fs_kinds[];

// The kind whose test gives `upart_type`, nullptr for none.
const fs_kind *fs_kind_of_type(int upart_type);
// The name of a upart_type value, nullptr for one no kind gives.
const char *fs_type_name(int upart_type);
// The kinds with any of the `found_in` bits, in the order a partition that may
// hold them checks them: the one after `after` (the first for nullptr), then
// nullptr past the last.
const fs_kind *fs_kind_next_in(unsigned found_in, const fs_kind *after);
// The kind's check of a known partition.
probe_result fs_kind_check(const fs_kind *kind, disk_desc *disk, part_desc *part);
// The first kind, in the order of fs_kinds[], whose check confirms what
// `part` holds, whatever the table says its type is; its upart_type, label
// and information text are then set in `part` (place and size stay). Null,
// with `part` untouched, when none does.
const fs_kind *fs_kind_probe(disk_desc *disk, part_desc *part);
// True when the superblock holds one of the kind's magics (or it lists none).
bool fs_kind_magic_matches(const fs_kind *kind, fs_bytes sb);
// The first kind searched for at `place` that recovers a partition from the
// bytes `sb` read there; `part` holds the candidate start. A kind that needs
// more bytes than were read is not asked. A read error when no kind matched
// and one of them could not read what it needed past `sb`.
probe_result fs_kind_recover_first(uint32_t place, disk_desc *disk, fs_bytes sb, part_desc *part);

extern const fs_kind fs_kind_swap;
extern const fs_kind fs_kind_lvm;
extern const fs_kind fs_kind_fat;
extern const fs_kind fs_kind_exfat;
extern const fs_kind fs_kind_hpfs;
extern const fs_kind fs_kind_os2mb;
extern const fs_kind fs_kind_ntfs;
extern const fs_kind fs_kind_netware;
extern const fs_kind fs_kind_xfs;
extern const fs_kind fs_kind_fatx;
extern const fs_kind fs_kind_luks;
extern const fs_kind fs_kind_md;
extern const fs_kind fs_kind_freebsd;
extern const fs_kind fs_kind_openbsd;
extern const fs_kind fs_kind_befs;
extern const fs_kind fs_kind_cramfs;
extern const fs_kind fs_kind_sysv4;
extern const fs_kind fs_kind_lvm2;
extern const fs_kind fs_kind_sun_i386;
extern const fs_kind fs_kind_ext2;
extern const fs_kind fs_kind_hfs;
extern const fs_kind fs_kind_hfsp;
extern const fs_kind fs_kind_jfs;
extern const fs_kind fs_kind_rfs;
extern const fs_kind fs_kind_ufs;
