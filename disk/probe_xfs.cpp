// XFS superblocks (big-endian), versions 1 to 4 and later.
#include "disk/fs_checks.h"
#include "disk/log.h"
#include "disk/probe_util.h"

namespace {

void set_xfs_info(fs_bytes b, part_desc *part)
{
  switch (part->upart_type) {
  case UP_XFS:
    fs_set_info(part, "XFS <=6.1");
    break;
  case UP_XFS2:
    fs_set_info(part, "XFS 6.2 - attributes");
    break;
  case UP_XFS3:
    fs_set_info(part, "XFS 6.2 - new inode version");
    break;
  default:
    fs_set_info(part, "XFS 6.2+ - bitmap version");
    break;
  }
  fs_set_label(part, b, 108, 12);
}

}  // namespace

int test_xfs(const unsigned char *sb, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  (void)dump;
  const fs_bytes b = fs_view(sb, XFS_BUFFER_SIZE);
  if (!fs_match(b, 0, "XFSB", 4))
    return 1;
  const unsigned int version = fs_u8(b, 101) & 0x0F;
  switch (version) {
  case 1:
    part->upart_type = UP_XFS;
    break;
  case 2:
    part->upart_type = UP_XFS2;
    break;
  case 3:
    part->upart_type = UP_XFS3;
    break;
  case 4:
    part->upart_type = UP_XFS4;
    break;
  default:
    log_error("Unknown XFS version %x\n", version);
    part->upart_type = UP_XFS4;
    break;
  }
  if (verbose > 0)
    fs_log_at(disk, part, "\nXFS Marker at %u/%u/%u\n");
  return 0;
}

int check_xfs(disk_desc *disk, part_desc *part, int verbose)
{
  unsigned char sb[XFS_BUFFER_SIZE];
  if (fs_check_at(disk, part, 0, sb, sizeof(sb), test_xfs, verbose) != 0)
    return 1;
  set_xfs_info(fs_view(sb, sizeof(sb)), part);
  return 0;
}

int recover_xfs(disk_desc *disk, const unsigned char *sb, part_desc *part, int verbose, int dump)
{
  if (test_xfs(sb, part, disk, verbose, dump) != 0)
    return 1;
  const fs_bytes b = fs_view(sb, XFS_BUFFER_SIZE);
  const uint64_t block_size = fs_be32(b, 4);
  const uint64_t blocks = fs_be64(b, 8);
  if (block_size != 0 && blocks > UINT64_MAX / block_size)
    return 1;
  if (verbose > 0 || dump != 0)
    log_info("\nrecover_xfs\n");
  set_xfs_info(b, part);
  part->part_size = block_size * blocks;
  fs_copy16(b, 32, part->part_uuid);
  fs_set_linux_ids(part);
  return 0;
}
