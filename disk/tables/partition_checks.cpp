// The file-system checks each partition-table kind runs on the partitions it
// reads: which checks a type calls for, in which order, and what the screen
// shows when none confirms the partition.
#include <cstdlib>

#include "base/alloc.h"
#include "disk/io/disk_log.h"
#include "disk/kinds/fs_checks.h"
#include "disk/kinds/fs_kind.h"
#include "disk/tables/partition.h"
#include "disk/tables/partition_internal.h"
#include "disk/tables/search_type.h"

typedef const fs_kind *fs_check;

enum { MAX_CHECKS = 4 };

// The kinds a partition type calls for: the ones named, or, for a type
// several kinds share, every kind with a `found_in` bit of `shared`.
struct check_list {
  // Filled from the front; the first null ends the list, so a kind placed after a gap would not
  // run.
  fs_check named[MAX_CHECKS] = {};
  unsigned shared = 0;
};

static bool is_empty(const check_list &checks) { return checks.named[0] == nullptr && checks.shared == 0; }

// Steps through a list in one of two ways: shared kinds follow from the previous kind, named ones
// from *index, which the caller starts at 0. A non-zero shared makes the named kinds irrelevant.
// Null means the end.
static fs_check next_check(const check_list &checks, int *index, fs_check previous)
{
  if (checks.shared != 0)
    return fs_kind_next_in(checks.shared, previous);
  return *index < MAX_CHECKS ? checks.named[(*index)++] : nullptr;
}

// Runs the kinds' checks in order until one confirms the partition; 0 when
// one did, 1 when none did or a read failed.
static int run_checks(const check_list &checks, disk_desc *disk, part_desc *part)
{
  probe_result res = probe_result::no_match;
  int index = 0;
  // The result is tested before the next kind runs, so the checks that follow a match cannot
  // overwrite what it stored in part. An empty list would give 1, which is why check_part_i386
  // tests is_empty first.
  for (fs_check kind = next_check(checks, &index, nullptr); kind != nullptr && res != probe_result::match;
       kind = next_check(checks, &index, kind))
    res = fs_kind_check(kind, disk, part);
  return res == probe_result::match ? 0 : 1;
}

static const char no_linux_marker[] = "No EXT2, JFS, Reiser, cramfs or XFS marker\n";

// ---- "Intel" ----

struct i386_rule {
  // A full list has no 0 at its end, as in the first rule with its 12 types; the array size then
  // ends the search.
  uint8_t types[12];  // ends at the first 0
  check_list checks;
  const char *failure_text;
};

// The order inside a rule matters, since the first kind that matches wins: types 0x07 and 0x17 try
// NTFS, then exFAT, then FAT. A null failure text keeps the screen silent but not the log. The
// last rule holds the extended types, which contain other partitions and have no check, so that
// they are not reported as untested.
static const i386_rule i386_rules[] = {
    {{0x01, 0x04, 0x06, 0x0B, 0x0C, 0x0E, 0x11, 0x14, 0x16, 0x1B, 0x1C, 0x1E},
     {{&fs_kind_fat, &fs_kind_ntfs}},
     "Invalid FAT boot sector\n"},
    {{0x07, 0x17}, {{&fs_kind_ntfs, &fs_kind_exfat, &fs_kind_fat}}, "Invalid NTFS or EXFAT boot\n"},
    {{0x82}, {{&fs_kind_swap}}, nullptr},
    {{0x83}, {{}, FS_IN_LINUX | FS_IN_INTEL_LINUX}, no_linux_marker},
    {{0x8E}, {{&fs_kind_lvm, &fs_kind_lvm2}}, nullptr},
    {{0xA5}, {{&fs_kind_freebsd}}, "Invalid BSD disklabel\n"},
    {{0xA6}, {{&fs_kind_openbsd}}, nullptr},
    {{0xA9}, {{&fs_kind_freebsd}}, nullptr},
    {{0xAF}, {{&fs_kind_hfs, &fs_kind_hfsp}}, nullptr},
    {{0xBF}, {{&fs_kind_sun_i386}}, nullptr},
    {{0xEB}, {{&fs_kind_befs}}, nullptr},
    {{0xFD}, {{&fs_kind_md}}, "Invalid RAID superblock\n"},
    {{0x05, 0x0F, 0x65, 0x85}, {}, nullptr},
};

// Type 0 finds no rule, because 0 ends a type list rather than being compared.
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

// Answers 0 for a confirmed partition and also for one that has no check, so 0 does not prove that
// a file system was found. An answer of 1 comes after the failure has been logged and reported.
int check_part_i386(disk_desc *disk, part_desc *part, int saveheader)
{
  const i386_rule *rule = i386_rule_of(part->part_type_i386);
  if (rule == nullptr) {
    if (disk_verbosity(disk) > 0) {
      disk_warning(disk, "check_part_i386 %u type %02X: no test\n", (unsigned int)part->order, part->part_type_i386);
      if (saveheader)
        header_log_partition(disk, part);
    }
    return 0;
  }
  if (is_empty(rule->checks))
    return 0;
  const int res = run_checks(rule->checks, disk, part);
  if (res != 0) {
    if (rule->failure_text != nullptr)
      disk_screen(disk, "%s", rule->failure_text);
    disk_error(disk, "check_part_i386 failed for partition type %02X\n", part->part_type_i386);
    report_failed_check(disk, part, saveheader);
  }
  return res;
}

// Accepts the boot sector if either the sector or its copy passes test_FAT. When the sector fails
// and the copy passes, the answer is 0 but errcode stays set, so a caller that cares about the
// difference must look at errcode too.
int whole_disk_check_fat(disk_desc *disk, part_desc *part, const unsigned char *sector, const unsigned char *copy)
{
  if (test_FAT(disk, sector, part) != 0) {
    part->errcode = I386_ERR_BAD_SECTOR_COUNT;
    if (test_FAT(disk, copy, part) != 0)
      return 1;
  }
  set_FAT_info(disk, copy, part);
  return 0;
}

// Follows the same steps as whole_disk_check_fat, with the NTFS test and information.
int whole_disk_check_ntfs(disk_desc *disk, part_desc *part, const unsigned char *sector, const unsigned char *copy)
{
  if (test_NTFS(disk, sector, part) != 0) {
    part->errcode = I386_ERR_BAD_SECTOR_COUNT;
    if (test_NTFS(disk, copy, part) != 0)
      return 1;
  }
  set_NTFS_info(disk, copy, part);
  return 0;
}

// ---- "None" ----

int check_part_none(disk_desc *disk, part_desc *part, int /*saveheader*/)
{
  // This table kind has no type byte, so the check follows from the file system recorded in
  // upart_type.
  const fs_kind *check = fs_kind_of_type(part->upart_type);
  if (check == nullptr) {
    // Unknown and extended partitions are expected to have no check and are passed over without a
    // log line.
    if (part->upart_type != UP_UNK && part->upart_type != UP_EXTENDED && disk_verbosity(disk) > 0)
      disk_info(disk, "check_part_none %u type %02X: no test\n", (unsigned int)part->order,
                (unsigned int)part->upart_type);
    return 0;
  }
  const int res = fs_kind_check(check, disk, part) == probe_result::match ? 0 : 1;
  if (res != 0 && (part->upart_type == UP_MD || part->upart_type == UP_MD1))
    disk_screen(disk, "Invalid RAID superblock\n");
  else if (res != 0 && part->upart_type == UP_NTFS)
    disk_screen(disk, "Invalid NTFS boot\n");
  return res;
}

// An md member whose superblock lies at the end of the whole disk: the
// version 0.90 place, then the version 1.0 place.
static bool none_find_md(disk_desc *disk, part_desc *part)
{
  const uint64_t sectors = disk->disk_size / 512;
  // Places are in 512-byte sectors, and 0 marks a place to skip. The second stays 0 on a disk of
  // 8192 bytes or less.
  uint64_t places[2] = {md_090_sector(sectors), 0};
  if (disk->disk_size > 8192)
    places[1] = md_10_sector(sectors);
  unsigned char *buffer = static_cast<unsigned char *>(checked_malloc(MD_BUFFER_SIZE));
  if (buffer == nullptr)
    return false;
  bool found = false;
  for (int i = 0; i < 2 && !found; i++) {
    if (places[i] == 0 || !fs_read(disk, buffer, MD_BUFFER_SIZE, places[i] * 512))
      continue;
    // Tries the superblock in one byte order and then the other; either match is enough.
    if (test_MD(disk, buffer, part) != probe_result::match && test_MD_be(disk, buffer, part) != probe_result::match)
      continue;
    if (i == 1 && part->upart_type == UP_MD1) {
      // The superblock records its own distance from the start of the member, so the start is
      // found by subtracting. Found at sector 2000 with a distance of 1992, the member starts at
      // sector 8, byte 4096. A distance larger than the place would wrap, so that superblock is
      // skipped.
      const uint64_t super_offset = md_super_offset(buffer);
      if (super_offset > places[i])
        continue;
      part->part_offset = (places[i] - super_offset) * 512;
    }
    // The test alone does not settle it: if recover_MD refuses the superblock, the loop goes on to
    // the next place.
    found = recover_MD(disk, buffer, part) == probe_result::match;
  }
  free(buffer);
  return found;
}

void none_find_file_system(disk_desc *disk, part_desc *part)
{
  const arch_ops *arch = part->arch;
  if (none_find_md(disk, part))
    return;
  // The md search may have filled fields before it gave up, so the record is reset. The offset
  // needs its own line because part_desc_reset does not touch it, and none_find_md may have moved
  // it.
  part_desc_reset(part, arch);
  part->part_offset = 0;
  // The order decides which file system is reported when a disk carries the remains of several,
  // since the search stops at the first match.
  static const search_type_fn probes[] = {search_type_128, search_type_64, search_type_8, search_type_16,
                                          search_type_2,   search_type_1,  search_type_0};
  unsigned char *buffer = static_cast<unsigned char *>(checked_malloc(SEARCH_TYPE_BUFFER_SIZE));
  bool found = false;
  for (const search_type_fn probe : probes) {
    if (buffer != nullptr && probe(disk, buffer, part) == probe_result::match) {
      found = true;
      break;
    }
  }
  free(buffer);
  // Drops whatever unsuccessful probes left in the record, and also covers a failed allocation,
  // where no probe runs. The result is then UP_UNK, which try_kind in autodetect.cpp takes as
  // "this kind does not win".
  if (!found)
    part_desc_reset(part, arch);
}

// ---- "XBox", "Sun", "Mac", "EFI GPT" ----

int check_part_xbox(disk_desc *disk, part_desc *part, int saveheader)
{
  // Type 1 is the one type with a check here; other types count as valid and are logged only when
  // verbose.
  if (part->part_type_xbox != 1) {
    if (disk_verbosity(disk) > 0)
      disk_info(disk, "check_part_xbox %u type %02X: no test\n", (unsigned int)part->order, part->part_type_xbox);
    return 0;
  }
  const int res = fs_kind_check(&fs_kind_fatx, disk, part) == probe_result::match ? 0 : 1;
  if (res != 0) {
    disk_screen(disk, "Invalid FATX signature\n");
    disk_error(disk, "check_part_xbox failed for partition type %02X\n", part->part_type_xbox);
    report_failed_check(disk, part, saveheader);
  }
  return res;
}

// check_by_type compares against this object's address to choose the screen text, so the Sun and
// Mac checks must share it rather than use an equal copy.
static const check_list linux_checks = {{}, FS_IN_LINUX};

// Runs the checks a Sun or Mac type calls for (none: valid, logged as
// untested) and reports a partition none of them confirms.
static int check_by_type(const char *kind, const check_list *checks, disk_desc *disk, part_desc *part,
                         unsigned int type, int saveheader)
{
  if (checks == nullptr) {
    disk_info(disk, "check_part_%s %u type %02X: no test\n", kind, (unsigned int)part->order, type);
    return 0;
  }
  const int res = run_checks(*checks, disk, part);
  if (res != 0) {
    if (checks == &linux_checks)
      disk_screen(disk, "%s", no_linux_marker);
    disk_error(disk, "check_part_%s failed for partition type %02X\n", kind, type);
    report_failed_check(disk, part, saveheader);
  }
  return res;
}

int check_part_sun(disk_desc *disk, part_desc *part, int saveheader)
{
  static const check_list ufs_checks = {{&fs_kind_ufs}};
  static const check_list swap_checks = {{&fs_kind_swap}};
  const unsigned int type = part->part_type_sun;
  const check_list *checks = nullptr;
  // Types outside these branches leave checks null: type 5, for example, is logged as untested and
  // answered with 0.
  if (type == 1 || type == 2 || type == 4 || (type >= 6 && type <= 9))
    checks = &ufs_checks;
  else if (type == 0x82)
    checks = &swap_checks;
  else if (type == 0x83)
    checks = &linux_checks;
  return check_by_type("sun", checks, disk, part, type, saveheader);
}

int check_part_mac(disk_desc *disk, part_desc *part, int saveheader)
{
  static const check_list fat_checks = {{&fs_kind_fat}};
  // HFS+ is tried before HFS, the reverse of the Intel rule for 0xAF.
  static const check_list hfs_checks = {{&fs_kind_hfsp, &fs_kind_hfs}};
  const unsigned int type = part->part_type_mac;
  const check_list *checks = nullptr;
  if (type == 13)
    checks = &fat_checks;
  else if (type == 0x83)
    checks = &linux_checks;
  else if (type == 0xAF)
    checks = &hfs_checks;
  else if ((type >= 1 && type <= 12) || type == 0x82)
    return 0;
  return check_by_type("mac", checks, disk, part, type, saveheader);
}

int check_part_gpt(disk_desc *disk, part_desc *part, int saveheader)
{
  static const check_list data_checks = {{}, FS_IN_GPT_DATA};
  if (!is_gpt_data_type(part->part_type_gpt))
    return 0;
  // Many kinds may be tried on one data partition, so they run on a quiet view that keeps their
  // messages out of the log. They still fill the real part, and a failure is reported once through
  // the real disk.
  disk_desc quiet = disk_quiet_view(disk);
  const int res = run_checks(data_checks, &quiet, part);
  if (res != 0) {
    disk_screen(disk, "No FAT, NTFS, EXT2, JFS, Reiser, cramfs or XFS marker\n");
    disk_error(disk, "check_part_gpt failed for partition\n");
    disk_log_partition(disk, part);
    report_failed_check(disk, part, saveheader);
  }
  return res;
}
