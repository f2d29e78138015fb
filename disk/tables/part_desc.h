// One partition record and the operations record of a partition-table kind.
#pragma once
#include <cstdint>

struct disk_desc;
struct part_desc;
struct part_list_node;

// File-system kind found in a partition by the probes. Session files store
// these numbers, so none is ever renumbered or reused; a kind added later
// numbers its values in its own probe file, past the highest in use (the
// kinds' table test refuses a number two kinds give).
enum upart_type_t {
  UP_UNK = 0,
  UP_BEOS = 1,
  UP_CRAMFS = 2,
  UP_EXT2 = 3,
  UP_EXT3 = 4,
  UP_EXT4 = 5,
  UP_EXTENDED = 6,
  UP_EXFAT = 7,
  UP_FAT12 = 8,
  UP_FAT16 = 9,
  UP_FAT32 = 10,
  UP_FATX = 11,
  UP_FREEBSD = 12,
  UP_HFS = 13,
  UP_HFSP = 14,
  UP_HFSX = 15,
  UP_HPFS = 16,
  UP_JFS = 17,
  UP_LINSWAP = 18,
  UP_LINSWAP2 = 19,
  UP_LUKS = 20,
  UP_LVM = 21,
  UP_LVM2 = 22,
  UP_MD = 23,
  UP_MD1 = 24,
  UP_NETWARE = 25,
  UP_NTFS = 26,
  UP_OPENBSD = 27,
  UP_OS2MB = 28,
  UP_RFS = 29,
  UP_RFS2 = 30,
  UP_RFS3 = 31,
  UP_RFS4 = 32,
  UP_SUN = 33,
  UP_SYSV4 = 34,
  UP_UFS = 35,
  UP_UFS2 = 36,
  UP_XFS = 37,
  UP_XFS2 = 38,
  UP_XFS3 = 39,
  UP_XFS4 = 40,
};

// Partition status; the letters are what a partition line shows.
enum part_status_t {
  STATUS_DELETED = 0,     // "D"
  STATUS_PRIM = 1,        // "P"
  STATUS_PRIM_BOOT = 2,   // "*"
  STATUS_LOG = 3,         // "L"
  STATUS_EXT = 4,         // "E"
  STATUS_EXT_IN_EXT = 5,  // "X"
};

enum { PART_TEXT_SIZE = 80, PART_DESC_STORED_SIZE = 344 };

struct chs_geometry_t {
  uint32_t cylinders;
  uint32_t heads_per_cylinder;
  uint32_t sectors_per_head;
};

struct part_desc {
  uint64_t part_offset;
  uint64_t part_size;
  uint64_t superblock_offset;
  uint64_t found_superblock_offset;
  uint32_t superblock_size;
  uint32_t blocksize;
  uint32_t part_type_i386;
  uint32_t part_type_sun;
  uint32_t part_type_mac;
  uint32_t part_type_xbox;
  uint8_t part_type_gpt[16];
  uint8_t part_uuid[16];
  int32_t upart_type;
  int32_t status;
  int32_t order;
  int32_t errcode;
  char label[PART_TEXT_SIZE];
  char entry_name[PART_TEXT_SIZE];
  char info[PART_TEXT_SIZE];
  const struct arch_ops *arch;
};

// A table kind's operations, filled by field name; an operation the kind
// does not have stays null.
struct arch_ops {
  const char *name = nullptr;
  const char *option_name = nullptr;
  const char *status_help = nullptr;
  part_list_node *(*read_part)(disk_desc *disk, int saveheader) = nullptr;
  int (*write_table)(disk_desc *disk, const part_list_node *list, int ro) = nullptr;
  part_list_node *(*init_part_order)(const disk_desc *disk, part_list_node *list) = nullptr;
  int (*get_geometry_from_mbr)(const disk_desc *disk, const unsigned char *sector, chs_geometry_t *geometry) = nullptr;
  int (*check_part)(disk_desc *disk, part_desc *part, int saveheader) = nullptr;
  int (*write_boot_code)(disk_desc *disk) = nullptr;
  void (*status_prev)(const disk_desc *disk, part_desc *part) = nullptr;
  void (*status_next)(const disk_desc *disk, part_desc *part) = nullptr;
  int (*test_structure)(const disk_desc *disk, const part_list_node *list) = nullptr;
  unsigned int (*get_type_id)(const part_desc *part) = nullptr;
  int (*set_type_id)(part_desc *part, unsigned int id) = nullptr;
  void (*init_structure)(const disk_desc *disk, part_list_node *list) = nullptr;
  int (*erase_table)(disk_desc *disk) = nullptr;
  const char *(*type_name)(const part_desc *part) = nullptr;
  bool (*is_type_known)(const part_desc *part) = nullptr;
};

// Number of a partition-table kind as a disk volume stores it.
enum PartitionTableKind {
  PT_EFI_GPT = 0,
  PT_INTEL = 1,
  PT_MAC = 2,
  PT_NONE = 3,
  PT_SUN = 4,
  PT_XBOX = 5,
};

// Null when there is no memory for it.
part_desc *part_desc_new(const arch_ops *arch);
void part_desc_reset(part_desc *part, const arch_ops *arch);
void part_desc_copy(part_desc *destination, const part_desc *source);

// Copies at most `maximum` bytes of `text` into the label, never past its end.
void set_part_label(part_desc *part, const char *text, int maximum);

// The words a partition's information text ends with once its end was cut
// back to the medium's.
extern const char part_clipped_text[];
// A partition that starts inside a medium of `medium_size` bytes and runs past
// its end (an image of a failing disk's readable start) ends where the medium
// does, and its information text says so. True when it was cut.
bool part_clip_to_medium(part_desc *part, uint64_t medium_size);
