// The file-system checks each partition-table kind runs on the partitions it
// reads: which checks a type calls for, in which order, and what the screen
// shows when none confirms the partition.
#include <cstdlib>

#include "disk/alloc.h"
#include "disk/fs_checks.h"
#include "disk/log.h"
#include "disk/partition.h"
#include "disk/partition_internal.h"
#include "disk/search_type.h"

// A check answers 0 when it confirms the partition. check_NTFS and check_BSD take one argument
// more, so the wrappers below fix it to make them fit this type.
typedef int (*fs_check)(disk_desc *disk, part_desc *part, int verbose);

static int check_NTFS_plain(disk_desc *disk, part_desc *part, int verbose) { return check_NTFS(disk, part, verbose, 0); }
static int check_BSD_8(disk_desc *disk, part_desc *part, int verbose) { return check_BSD(disk, part, verbose, 8); }
static int check_BSD_16(disk_desc *disk, part_desc *part, int verbose) { return check_BSD(disk, part, verbose, 16); }

// run_checks stops at this bound as well as at a null entry, so a list that uses the full eight
// places, like the one in check_part_gpt, needs no null at its end.
enum { MAX_CHECKS = 8 };

// Runs the checks in order until one confirms the partition; 1 when the list
// is empty of checks that ran, else the last answer.
static int run_checks(const fs_check *checks, disk_desc *disk, part_desc *part, int verbose)
{
  int res = 1;
  for (int i = 0; i < MAX_CHECKS && checks[i] != nullptr; i++) {
    res = checks[i](disk, part, verbose);
    if (res == 0)
      break;
  }
  return res;
}

static const char no_linux_marker[] = "No EXT2, JFS, Reiser, cramfs or XFS marker\n";

// ---- "Intel" ----

struct i386_rule {
  // The first row of i386_rules fills the twelve places and has no closing 0, so i386_rule_of
  // needs the size bound too. Type 0 cannot be listed and ends up as untested.
  uint8_t types[12];  // ends at the first 0
  fs_check checks[MAX_CHECKS];
  // Null shows nothing on the screen; the failure is still logged and reported.
  const char *failure_text;
};

// The order in a row is the order of trial: type 0x07 is tried as NTFS, then exFAT, then FAT,
// until one confirms it. The last row lists types with nothing to check, which keeps them out of
// the "no test" warning.
static const i386_rule i386_rules[] = {
    {{0x01, 0x04, 0x06, 0x0B, 0x0C, 0x0E, 0x11, 0x14, 0x16, 0x1B, 0x1C, 0x1E},
     {check_FAT, check_NTFS_plain},
     "Invalid FAT boot sector\n"},
    {{0x07, 0x17}, {check_NTFS_plain, check_EXFAT, check_FAT}, "Invalid NTFS or EXFAT boot\n"},
    {{0x82}, {check_Linux_SWAP}, nullptr},
    {{0x83}, {check_JFS, check_rfs, check_EXT2, check_cramfs, check_xfs, check_LUKS}, no_linux_marker},
    {{0x8E}, {check_LVM, check_LVM2}, nullptr},
    {{0xA5}, {check_BSD_8}, "Invalid BSD disklabel\n"},
    {{0xA6}, {check_BSD_16}, nullptr},
    {{0xA9}, {check_BSD_8}, nullptr},
    {{0xAF}, {check_HFS, check_HFSP}, nullptr},
    {{0xBF}, {check_sun_i386}, nullptr},
    {{0xEB}, {check_BeFS}, nullptr},
    {{0xFD}, {check_MD}, "Invalid RAID superblock\n"},
    {{0x05, 0x0F, 0x65, 0x85}, {}, nullptr},
};

static const i386_rule *i386_rule_of(unsigned int type)
{
  for (const i386_rule &rule : i386_rules) {
    for (unsigned int i = 0; i < sizeof(rule.types) && rule.types[i] != 0; i++) {
      if (rule.types[i] == type)
        return &rule;
    }
  }
  return nullptr;
}

// Answers 0 both for a confirmed partition and for one that was not tested, so 0 alone does not
// prove that a file system was found.
int check_part_i386(disk_desc *disk, int verbose, part_desc *part, int saveheader)
{
  const i386_rule *rule = i386_rule_of(part->part_type_i386);
  if (rule == nullptr) {
    if (verbose > 0) {
      log_warning("check_part_i386 %u type %02X: no test\n", (unsigned int)part->order, part->part_type_i386);
      if (saveheader)
        header_log_partition(disk, part);
    }
    return 0;
  }
  // run_checks answers 1 for an empty list, which would report the types of the last row as
  // failed.
  if (rule->checks[0] == nullptr)
    return 0;
  const int res = run_checks(rule->checks, disk, part, verbose);
  if (res != 0) {
    if (rule->failure_text != nullptr)
      screen_printf("%s", rule->failure_text);
    log_error("check_part_i386 failed for partition type %02X\n", part->part_type_i386);
    report_failed_check(disk, part, saveheader);
  }
  return res;
}

// A repaired boot sector still answers 0 but leaves errcode set: the sector as read is tried
// first, and its failure is recorded before the copy gets its turn. The information comes from the
// copy in both successful cases.
int whole_disk_check_fat(disk_desc *disk, part_desc *part, const unsigned char *sector, const unsigned char *copy)
{
  if (test_FAT(disk, sector, part, 0, 0) != 0) {
    part->errcode = I386_ERR_BAD_SECTOR_COUNT;
    if (test_FAT(disk, copy, part, 0, 0) != 0)
      return 1;
  }
  set_FAT_info(disk, copy, part);
  return 0;
}

// Keeps the same contract as the FAT version: 0 after a failed first test means that the repaired
// copy passed, and errcode tells the caller so.
int whole_disk_check_ntfs(disk_desc *disk, part_desc *part, const unsigned char *sector, const unsigned char *copy)
{
  if (test_NTFS(disk, sector, part, 0, 0) != 0) {
    part->errcode = I386_ERR_BAD_SECTOR_COUNT;
    if (test_NTFS(disk, copy, part, 0, 0) != 0)
      return 1;
  }
  set_NTFS_info(disk, copy, part, 0);
  return 0;
}

// ---- "None" ----

static fs_check none_check_of(int upart_type)
{
  switch (upart_type) {
  case UP_BEOS:
    return check_BeFS;
  case UP_CRAMFS:
    return check_cramfs;
  case UP_EXT2:
  case UP_EXT3:
  case UP_EXT4:
    return check_EXT2;
  case UP_EXFAT:
    return check_EXFAT;
  case UP_FAT12:
  case UP_FAT16:
  case UP_FAT32:
    return check_FAT;
  case UP_FATX:
    return check_FATX;
  case UP_FREEBSD:
    return check_BSD_8;
  case UP_HFS:
    return check_HFS;
  case UP_HFSP:
  case UP_HFSX:
    return check_HFSP;
  case UP_HPFS:
    return check_HPFS;
  case UP_JFS:
    return check_JFS;
  case UP_LINSWAP:
  case UP_LINSWAP2:
    return check_Linux_SWAP;
  case UP_LUKS:
    return check_LUKS;
  case UP_LVM:
    return check_LVM;
  case UP_LVM2:
    return check_LVM2;
  case UP_MD:
  case UP_MD1:
    return check_MD;
  case UP_NETWARE:
    return check_netware;
  case UP_NTFS:
    return check_NTFS_plain;
  case UP_OPENBSD:
    return check_BSD_16;
  case UP_OS2MB:
    return check_OS2MB;
  case UP_RFS:
  case UP_RFS2:
  case UP_RFS3:
  case UP_RFS4:
    return check_rfs;
  case UP_SUN:
    return check_sun_i386;
  case UP_SYSV4:
    return check_sysv4;
  case UP_UFS:
  case UP_UFS2:
    return check_ufs;
  case UP_XFS:
  case UP_XFS2:
  case UP_XFS3:
  case UP_XFS4:
    return check_xfs;
  default:
    return nullptr;
  }
}

// upart_type names a single check, so there is no list to walk. A failure goes back to the caller
// without report_failed_check, unlike in the other kinds.
int check_part_none(disk_desc *disk, int verbose, part_desc *part, int saveheader)
{
  (void)saveheader;
  const fs_check check = none_check_of(part->upart_type);
  if (check == nullptr) {
    if (part->upart_type != UP_UNK && part->upart_type != UP_EXTENDED && verbose > 0)
      log_info("check_part_none %u type %02X: no test\n", (unsigned int)part->order, (unsigned int)part->upart_type);
    return 0;
  }
  const int res = check(disk, part, verbose);
  if (res != 0 && (part->upart_type == UP_MD || part->upart_type == UP_MD1))
    screen_printf("Invalid RAID superblock\n");
  else if (res != 0 && part->upart_type == UP_NTFS)
    screen_printf("Invalid NTFS boot\n");
  return res;
}

// An md member whose superblock lies at the end of the whole disk: the
// version 0.90 place, then the version 1.0 place.
static bool none_find_md(disk_desc *disk, part_desc *part, int verbose)
{
  // Counted in 512-byte units whatever the disk's own sector size, which is why the places are
  // multiplied by 512 again for the read.
  const uint64_t sectors = disk->disk_size / 512;
  // A place of 0 means there is none and is skipped in the loop; the second stays 0 on a disk of
  // 8192 bytes or less.
  uint64_t places[2] = {md_090_sector(sectors), 0};
  if (disk->disk_size > 8192)
    places[1] = md_10_sector(sectors);
  unsigned char *buffer = static_cast<unsigned char *>(checked_malloc(MD_BUFFER_SIZE));
  bool found = false;
  for (int i = 0; i < 2 && !found; i++) {
    if (places[i] == 0 || !fs_read(disk, buffer, MD_BUFFER_SIZE, places[i] * 512))
      continue;
    if (test_MD(buffer, part, disk, verbose, 0) != 0 && test_MD_be(buffer, part, disk, verbose, 0) != 0)
      continue;
    if (i == 1 && part->upart_type == UP_MD1) {
      // The superblock stores its own distance in sectors from the start of the member, so the
      // start lies that far before the place it was read from. Read at sector 2032 with a stored
      // 2024, it gives (2032 - 2024) * 512 = 4096. A larger stored value would wrap the unsigned
      // subtraction and is refused.
      const uint64_t super_offset = md_super_offset(buffer);
      if (super_offset > places[i])
        continue;
      part->part_offset = (places[i] - super_offset) * 512;
    }
    found = recover_MD(disk, buffer, part, verbose, 0) == 0;
  }
  free(buffer);
  return found;
}

void none_find_file_system(disk_desc *disk, part_desc *part, int verbose)
{
  const arch_ops *arch = part->arch;
  if (none_find_md(disk, part, verbose))
    return;
  // A failed md attempt may have written to the record, so the probes start from defaults. The
  // reset does not cover part_offset, which is why it is set to 0 separately.
  part_desc_reset(part, arch);
  part->part_offset = 0;
  static const search_type_fn probes[] = {search_type_128, search_type_64, search_type_8, search_type_16,
                                          search_type_2,   search_type_1,  search_type_0};
  unsigned char *buffer = static_cast<unsigned char *>(checked_malloc(SEARCH_TYPE_BUFFER_SIZE));
  bool found = false;
  for (const search_type_fn probe : probes) {
    // Probes answer 1 for a match, the reverse of the checks, where 0 confirms. The first match
    // wins, so the order of the table decides between them.
    if (probe(buffer, disk, part, verbose, 0) == 1) {
      found = true;
      break;
    }
  }
  free(buffer);
  // Drops what an unsuccessful probe may have left behind.
  if (!found)
    part_desc_reset(part, arch);
}

// ---- "XBox", "Sun", "Mac", "EFI GPT" ----

int check_part_xbox(disk_desc *disk, int verbose, part_desc *part, int saveheader)
{
  if (part->part_type_xbox != 1) {
    if (verbose > 0)
      log_info("check_part_xbox %u type %02X: no test\n", (unsigned int)part->order, part->part_type_xbox);
    return 0;
  }
  const int res = check_FATX(disk, part, verbose);
  if (res != 0) {
    screen_printf("Invalid FATX signature\n");
    log_error("check_part_xbox failed for partition type %02X\n", part->part_type_xbox);
    report_failed_check(disk, part, saveheader);
  }
  return res;
}

// The list of Intel type 0x83 without check_LUKS. check_by_type compares this address to choose
// the screen text, so a copy of the list would lose the message.
static const fs_check linux_checks[MAX_CHECKS] = {check_JFS, check_rfs, check_EXT2, check_cramfs, check_xfs};

// Runs the checks a Sun or Mac type calls for (none: valid, logged as
// untested) and reports a partition none of them confirms.
static int check_by_type(const char *kind, const fs_check *checks, disk_desc *disk, int verbose, part_desc *part,
                         unsigned int type, int saveheader)
{
  if (checks == nullptr) {
    log_info("check_part_%s %u type %02X: no test\n", kind, (unsigned int)part->order, type);
    return 0;
  }
  const int res = run_checks(checks, disk, part, verbose);
  if (res != 0) {
    if (checks == linux_checks)
      screen_printf("%s", no_linux_marker);
    log_error("check_part_%s failed for partition type %02X\n", kind, type);
    report_failed_check(disk, part, saveheader);
  }
  return res;
}

int check_part_sun(disk_desc *disk, int verbose, part_desc *part, int saveheader)
{
  static const fs_check ufs_checks[MAX_CHECKS] = {check_ufs};
  static const fs_check swap_checks[MAX_CHECKS] = {check_Linux_SWAP};
  const unsigned int type = part->part_type_sun;
  const fs_check *checks = nullptr;
  if (type == 1 || type == 2 || type == 4 || (type >= 6 && type <= 9))
    checks = ufs_checks;
  else if (type == 0x82)
    checks = swap_checks;
  else if (type == 0x83)
    checks = linux_checks;
  return check_by_type("sun", checks, disk, verbose, part, type, saveheader);
}

int check_part_mac(disk_desc *disk, int verbose, part_desc *part, int saveheader)
{
  static const fs_check fat_checks[MAX_CHECKS] = {check_FAT};
  static const fs_check hfs_checks[MAX_CHECKS] = {check_HFSP, check_HFS};
  const unsigned int type = part->part_type_mac;
  const fs_check *checks = nullptr;
  // Types 1 to 12 and 0x82 are accepted at the end of this chain without a log line; a type that
  // matches nothing goes on with a null list and is logged as untested.
  if (type == 13)
    checks = fat_checks;
  else if (type == 0x83)
    checks = linux_checks;
  else if (type == 0xAF)
    checks = hfs_checks;
  else if ((type >= 1 && type <= 12) || type == 0x82)
    return 0;
  return check_by_type("mac", checks, disk, verbose, part, type, saveheader);
}

int check_part_gpt(disk_desc *disk, int verbose, part_desc *part, int saveheader)
{
  static const fs_check data_checks[MAX_CHECKS] = {check_FAT, check_EXFAT, check_NTFS_plain, check_JFS,
                                                   check_rfs, check_EXT2,  check_cramfs,     check_xfs};
  if (!is_gpt_data_type(part->part_type_gpt))
    return 0;
  // Checks for the wrong file systems can fail on a healthy partition before the right one
  // confirms it, so their messages are muted. The earlier state is put back before a real failure
  // is logged, which also respects a caller that had muted the log.
  const int was_muted = log_mute(1);
  const int res = run_checks(data_checks, disk, part, verbose);
  log_mute(was_muted);
  if (res != 0) {
    screen_printf("No FAT, NTFS, EXT2, JFS, Reiser, cramfs or XFS marker\n");
    log_error("check_part_gpt failed for partition\n");
    log_partition(disk, part);
    report_failed_check(disk, part, saveheader);
  }
  return res;
}
