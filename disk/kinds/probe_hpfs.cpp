// HPFS boot sectors and the OS/2 boot manager's partition.
#include "disk/io/disk_log.h"
#include "disk/kinds/fs_checks.h"
#include "disk/kinds/fs_kind.h"
#include "disk/kinds/probe_util.h"
#include "disk/text/screen.h"

namespace {

// Recognises HPFS boot sectors and the OS/2 boot manager, both by the 0xAA55 mark at the sector's
// end plus a text field. Each kind has a test that works on a sector already read; its recover
// function calls the test and adds the partition type. The check functions share
// check_first_sector, which reads the sector, runs the test it is given and logs failures in that
// kind's own words.
const size_t BOOT_OEM_NAME = 3;
const size_t BOOT_BYTES_PER_SECTOR = 11;
const size_t BOOT_SECTORS16 = 19;
const size_t BOOT_SECTORS32 = 32;
const size_t OS2MB_FS_TYPE = 54;
const size_t BOOT_SIGNATURE = 510;

// Reads the partition's first sector for a check that reports its own failures.
probe_result check_first_sector(disk_desc *disk, part_desc *part, fs_test_fn test, const char *read_error,
                                const char *test_name)
{
  // The test is handed this buffer with no length, so a test passed in here must look at no more
  // than 512 bytes.
  unsigned char sector[512];
  if (!fs_read(disk, sector, sizeof(sector), part->part_offset)) {
    disk_show(disk, LOG_LEVEL_ERROR, "%s", read_error);
    return probe_result::read_error;
  }
  const probe_result tested = test(disk, sector, part);
  if (tested != probe_result::match) {
    if (disk_verbosity(disk) > 0) {
      disk_info(disk, "%s", test_name);
      disk_log_partition(disk, part);
    }
    return tested;
  }
  // These tests write no info text, so whatever an earlier probe left there is cleared on a match.
  part->info[0] = '\0';
  return probe_result::match;
}

}  // namespace

static probe_result test_HPFS(const disk_desc *disk, const unsigned char *boot, part_desc *part)
{
  const fs_bytes b = fs_view(boot, HPFS_BUFFER_SIZE);
  // IBM is compared as a three-byte prefix, so any text that follows it in the name field is
  // accepted.
  if (fs_le16(b, BOOT_SIGNATURE) != 0xAA55 || !fs_match(b, BOOT_OEM_NAME, "IBM", 3))
    return probe_result::no_match;
  if (disk_verbosity(disk) > 0)
    fs_log_at(disk, part, "\nHPFS maybe at %u/%u/%u\n");
  // The 16-bit count is used unless it is 0, in which case the 32-bit one holds the size: 0 and
  // 204800 with 512-byte sectors give 104857600 bytes. The size is stored by the test itself, so
  // check_HPFS sets it as well as recover_HPFS.
  const uint16_t small = fs_le16(b, BOOT_SECTORS16);
  part->part_size = (uint64_t)(small != 0 ? small : fs_le32(b, BOOT_SECTORS32)) * fs_le16(b, BOOT_BYTES_PER_SECTOR);
  part->upart_type = UP_HPFS;
  return probe_result::match;
}

static probe_result check_HPFS(disk_desc *disk, part_desc *part)
{
  return check_first_sector(disk, part, test_HPFS, "check_HPFS: Read error\n", "\n\ntest_HPFS()\n");
}

probe_result recover_HPFS(disk_desc *disk, const unsigned char *boot, part_desc *part)
{
  const probe_result tested = test_HPFS(disk, boot, part);
  if (tested != probe_result::match)
    return tested;
  part->part_type_i386 = 0x07;
  return probe_result::match;
}

static probe_result test_OS2MB(const disk_desc *disk, const unsigned char *boot, part_desc *part)
{
  const fs_bytes b = fs_view(boot, OS2MB_BUFFER_SIZE);
  // All eight bytes must match, spaces included, so an ordinary FAT boot sector marked FAT12 or
  // FAT16 in this field is not taken for the boot manager.
  if (fs_le16(b, BOOT_SIGNATURE) != 0xAA55 || !fs_match(b, OS2MB_FS_TYPE, "FAT     ", 8))
    return probe_result::no_match;
  if (disk_verbosity(disk) > 0 || disk_dumps(disk) != 0)
    fs_log_at(disk, part, "OS2MB at %u/%u/%u\n");
  part->upart_type = UP_OS2MB;
  return probe_result::match;
}

static probe_result check_OS2MB(disk_desc *disk, part_desc *part)
{
  return check_first_sector(disk, part, test_OS2MB, "check_OS2MB: Read error\n", "\n\ntest_OS2MB()\n");
}

probe_result recover_OS2MB(disk_desc *disk, const unsigned char *boot, part_desc *part)
{
  const probe_result tested = test_OS2MB(disk, boot, part);
  if (tested != probe_result::match)
    return tested;
  // No size is read from the sector; the partition is taken to be one cylinder. With 512-byte
  // sectors, 63 sectors per head and 255 heads that is 8225280 bytes.
  part->part_size = (uint64_t)disk->sector_size * disk->chs_geometry.sectors_per_head *
                    disk->chs_geometry.heads_per_cylinder;
  part->part_type_i386 = 0x0A;
  return probe_result::match;
}

const fs_kind fs_kind_hpfs = {
    .name = "HPFS",
    .types = {{UP_HPFS, "HPFS"}},
    .magics = {{"IBM", 3, BOOT_OEM_NAME}},
    .buffer_size = HPFS_BUFFER_SIZE,
    .test = test_HPFS,
    .check = check_HPFS,
    .recover = recover_HPFS,
};

const fs_kind fs_kind_os2mb = {
    .name = "OS/2 boot manager",
    .types = {{UP_OS2MB, "OS2 Multiboot"}},
    .magics = {{"FAT     ", 8, OS2MB_FS_TYPE}},
    .buffer_size = OS2MB_BUFFER_SIZE,
    .test = test_OS2MB,
    .check = check_OS2MB,
    .recover = recover_OS2MB,
};
