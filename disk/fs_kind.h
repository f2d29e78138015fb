// File-system and volume-manager kinds, each declared once by its probe file
// and listed in fs_kinds[]. The partition checks, the "None" table's check and
// the lost-partition probes all find a kind's steps through this table, so a
// new kind is one probe file and one line in fs_kinds.cpp.
#pragma once
#include <cstdint>

#include "disk/disk_desc.h"
#include "disk/part_desc.h"
#include "disk/probe_util.h"

// Bytes that stand at a fixed place in every superblock of a kind.
struct fs_magic {
  const char *bytes;  // nullptr ends a kind's list
  unsigned int length;
  unsigned int offset;  // from the superblock's start
};

typedef int (*fs_check_fn)(disk_desc *disk, part_desc *part, int verbose);
typedef int (*fs_recover_fn)(disk_desc *disk, const unsigned char *sb, part_desc *part, int verbose, int dump);
// The lost-partition search's step for a kind whose found start depends on
// where the superblock was read: `place` bytes past the candidate start.
typedef int (*fs_recover_at_fn)(disk_desc *disk, const unsigned char *sb, part_desc *part, int verbose, int dump,
                                uint32_t place);
// Fills the information text and the label from a superblock the test accepted.
typedef void (*fs_label_fn)(fs_bytes sb, part_desc *part, int verbose);

enum { FS_KIND_TYPES = 4, FS_KIND_MAGICS = 4, FS_KIND_PLACES = 2 };

struct fs_kind {
  const char *name;
  // The upart_type values the kind's test gives; 0 ends the list.
  int types[FS_KIND_TYPES];
  // Any one of them is in every superblock the test accepts; an empty list
  // means the test itself must always be asked.
  fs_magic magics[FS_KIND_MAGICS];
  // Superblock positions from the partition start: the first is where the
  // check reads; the lost-partition search offers a buffer at each (0 ends,
  // except as the first). A kind with no recover step is never searched for.
  uint32_t places[FS_KIND_PLACES];
  uint32_t buffer_size;
  fs_test_fn test;
  fs_label_fn read_label;
  // A check of its own, for kinds whose superblock is not at one place or
  // whose failure is reported; otherwise test and read_label at places[0].
  fs_check_fn check;
  fs_recover_fn recover;
  fs_recover_at_fn recover_at;  // used instead of recover by the search when set
};

// In the lost-partition search's order at each place; ends with nullptr.
extern const fs_kind *const fs_kinds[];

// The kind whose test gives `upart_type`, nullptr for none.
const fs_kind *fs_kind_of_type(int upart_type);
// The kind's check of a known partition: 0 confirmed, 1 not.
int fs_kind_check(const fs_kind *kind, disk_desc *disk, part_desc *part, int verbose);
// The first kind, in the order of fs_kinds[], whose check confirms what
// `part` holds, whatever the table says its type is; its upart_type, label
// and information text are then set in `part` (place and size stay). Null,
// with `part` untouched, when none does.
const fs_kind *fs_kind_probe(disk_desc *disk, part_desc *part);
// True when the superblock holds one of the kind's magics (or it lists none).
bool fs_kind_magic_matches(const fs_kind *kind, fs_bytes sb);
// The first kind searched for at `place` that recovers a partition from the
// bytes `sb` read there; `part` holds the candidate start. A kind that needs
// more bytes than were read is not asked.
bool fs_kind_recover_first(uint32_t place, disk_desc *disk, fs_bytes sb, part_desc *part, int verbose, int dump);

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
