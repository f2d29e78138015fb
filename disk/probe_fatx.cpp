// FATX, the game console's FAT variant.
#include "disk/fs_checks.h"
#include "disk/probe_util.h"

// The four bytes at offset 0 are the only evidence asked for. upart_type is written after they
// match, so a failed test leaves the partition as it was.
int test_FATX(const unsigned char *sb, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  (void)disk;
  (void)verbose;
  (void)dump;
  if (!fs_match(fs_view(sb, FATX_BUFFER_SIZE), 0, "FATX", 4))
    return 1;
  part->upart_type = UP_FATX;
  return 0;
}

int check_FATX(disk_desc *disk, part_desc *part, int verbose)
{
  unsigned char sb[FATX_BUFFER_SIZE];
  if (fs_check_at(disk, part, 0, sb, sizeof(sb), test_FATX, verbose) != 0)
    return 1;
  fs_set_info(part, "FATX");
  return 0;
}

int recover_FATX(disk_desc *disk, const unsigned char *sb, part_desc *part, int verbose, int dump)
{
  if (test_FATX(sb, part, disk, verbose, dump) != 0)
    return 1;
  fs_set_info(part, "FATX");
  // The count at offset 8 is in 512-byte units whatever the disk's own sector size. It is widened
  // before the multiplication so that sizes above 4 GiB do not wrap: 0xA00000 units give 5 GiB.
  part->part_size = (uint64_t)fs_le32(fs_view(sb, FATX_BUFFER_SIZE), 8) * 512;
  part->part_type_xbox = 1;
  return 0;
}
