// cramfs compressed read-only images.
#include "disk/fs_checks.h"
#include "disk/log.h"
#include "disk/probe_util.h"

// Shared by check_cramfs and recover_cramfs, so a partition gets the same text and 16-byte label
// from either path.
static void set_cramfs_info(fs_bytes b, part_desc *part)
{
  fs_set_info(part, "cramfs");
  fs_set_label(part, b, 48, 16);
}

int test_cramfs(const unsigned char *sb, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  (void)dump;
  if (fs_le32(fs_view(sb, CRAMFS_BUFFER_SIZE), 0) != 0x28CD3D45)
    return 1;
  if (verbose > 0)
    fs_log_at(disk, part, "\ncramfs Marker at %u/%u/%u\n");
  part->upart_type = UP_CRAMFS;
  return 0;
}

int check_cramfs(disk_desc *disk, part_desc *part, int verbose)
{
  unsigned char sb[CRAMFS_BUFFER_SIZE];
  if (fs_check_at(disk, part, 512, sb, sizeof(sb), test_cramfs, verbose) != 0)
    return 1;
  set_cramfs_info(fs_view(sb, sizeof(sb)), part);
  return 0;
}

int recover_cramfs(disk_desc *disk, const unsigned char *sb, part_desc *part, int verbose, int dump)
{
  // The test also sets upart_type, so it has to come before the rest is filled in.
  if (test_cramfs(sb, part, disk, verbose, dump) != 0)
    return 1;
  if (verbose > 0 || dump != 0)
    log_info("\nrecover_cramfs\n");
  const fs_bytes b = fs_view(sb, CRAMFS_BUFFER_SIZE);
  set_cramfs_info(b, part);
  // This field is the image size in bytes already, so no block size is applied; being 32 bits
  // wide, it stays below 4 GiB.
  part->part_size = fs_le32(b, 4);
  fs_set_linux_ids(part);
  return 0;
}
