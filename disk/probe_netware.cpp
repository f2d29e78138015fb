// NetWare partitions.
#include "disk/fs_checks.h"
#include "disk/probe_util.h"

int test_netware(const unsigned char *sb, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  (void)disk;
  (void)verbose;
  (void)dump;
  // The marker starts at byte 1; byte 0 is not looked at.
  if (!fs_match(fs_view(sb, NETWARE_BUFFER_SIZE), 1, "Nw_PaRtItIoN", 12))
    return 1;
  part->upart_type = UP_NETWARE;
  return 0;
}

int check_netware(disk_desc *disk, part_desc *part, int verbose)
{
  unsigned char sb[NETWARE_BUFFER_SIZE];
  if (fs_check_at(disk, part, 0, sb, sizeof(sb), test_netware, verbose) != 0)
    return 1;
  // There is nothing to describe, so text left in info is emptied. recover_netware does not touch
  // info.
  part->info[0] = '\0';
  return 0;
}

int recover_netware(disk_desc *disk, const unsigned char *sb, part_desc *part, int verbose, int dump)
{
  if (test_netware(sb, part, disk, verbose, dump) != 0)
    return 1;
  // The cast makes the product 64 bits wide: 8388608 sectors of 512 bytes are exactly 4 GiB, which
  // would wrap to 0 in 32 bits.
  part->part_size = (uint64_t)disk->sector_size * fs_le32(fs_view(sb, NETWARE_BUFFER_SIZE), 20);
  part->part_type_i386 = 0x65;
  return 0;
}
