// System V release 4 file systems, in either byte order.
#include "disk/fs_checks.h"
#include "disk/log.h"
#include "disk/probe_util.h"

namespace {

// 0 little-endian, 1 big-endian, -1 not a SysV4 superblock.
int sysv4_order(fs_bytes b)
{
  // Both reads are little-endian; the second constant is the first with its bytes reversed, so a
  // match there means the superblock was written big-endian.
  if (fs_le32(b, 504) == 0xFD187E20)
    return 0;
  if (fs_le32(b, 504) == 0x207E18FD)
    return 1;
  return -1;
}

}  // namespace

int test_sysv4(const unsigned char *sb, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  (void)dump;
  const fs_bytes b = fs_view(sb, SYSV4_BUFFER_SIZE);
  const int order = sysv4_order(b);
  if (order < 0)
    return 1;
  // Set before the block type is checked, so it may be UP_SYSV4 even when the result is 1.
  part->upart_type = UP_SYSV4;
  if (verbose > 0)
    fs_log_at(disk, part, "\nSYSV4 Marker at %u/%u/%u\n");
  // Block sizes 512, 1024 and 2048 are types 1 to 3; other values would shift out of range.
  const uint32_t type = fs_get32(b, 508, order == 1);
  if (type < 1 || type > 3)
    return 1;
  return 0;
}

int check_sysv4(disk_desc *disk, part_desc *part, int verbose)
{
  unsigned char sb[SYSV4_BUFFER_SIZE];
  if (fs_check_at(disk, part, 512, sb, sizeof(sb), test_sysv4, verbose) != 0)
    return 1;
  fs_set_info(part, "SysV4");
  fs_set_label(part, fs_view(sb, sizeof(sb)), 438, 6);
  return 0;
}

int recover_sysv4(disk_desc *disk, const unsigned char *sb, part_desc *part, int verbose, int dump)
{
  if (test_sysv4(sb, part, disk, verbose, dump) != 0)
    return 1;
  const fs_bytes b = fs_view(sb, SYSV4_BUFFER_SIZE);
  // test_sysv4 reports only success or failure, so the byte order is worked out again; every
  // numeric field below has to be read with it.
  const bool be = sysv4_order(b) == 1;
  // The shift is in range because test_sysv4 let only types 1 to 3 through. Type 2 gives 512 << 1
  // = 1024 bytes, and 20480 such blocks make 20 MiB.
  part->part_size = (uint64_t)(512u << (fs_get32(b, 508, be) - 1)) * fs_get32(b, 4, be);
  fs_set_info(part, "SysV4");
  fs_set_label(part, b, 438, 6);
  part->part_type_i386 = 0x63;
  if (verbose > 0 || dump != 0)
    log_info("\nrecover_sysv4\n");
  return 0;
}
