// The BSD disklabel by field name: the little-endian label a FreeBSD or
// OpenBSD slice keeps in its second sector, with up to 8 or 16 slots. The
// probe reads these fields through the bounded accessors of probe_util.h at
// these offsets.
#pragma once
#include <cstdint>

enum { BSD_LABEL_OFFSET = 512 };  // from the start of the slice that holds it

enum bsd_label_field {
  BSD_LABEL_MAGIC = 0,         // le32 BSD_MAGIC
  BSD_LABEL_PACK_NAME = 24,    // BSD_PACK_NAME_SIZE bytes, the label's name
  BSD_LABEL_MAGIC2 = 132,      // le32 BSD_MAGIC again
  BSD_LABEL_CHECKSUM = 136,    // le16: the label's le16 words up to its last slot XOR to zero
  BSD_LABEL_SLOT_COUNT = 138,  // le16
  BSD_LABEL_SLOTS = 148,       // BSD_LABEL_SLOT_COUNT slots of BSD_SLOT_SIZE bytes
};

enum : uint32_t { BSD_MAGIC = 0x82564557 };
enum { BSD_PACK_NAME_SIZE = 16, BSD_SLOT_SIZE = 16, BSD_MAX_SLOTS_FREEBSD = 8, BSD_MAX_SLOTS_OPENBSD = 16 };

enum bsd_slot_field {
  BSD_SLOT_SECTORS = 0,   // le32, 0 for an unused slot
  BSD_SLOT_OFFSET = 4,    // le32, sectors from the start of the disk, not of the slice
  BSD_SLOT_FS_TYPE = 12,  // u8, bsd_fs_type
};

enum bsd_fs_type { BSD_FS_SWAP = 1, BSD_FS_FFS = 7, BSD_FS_LFS = 9 };
