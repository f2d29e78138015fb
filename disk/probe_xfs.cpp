// XFS superblocks (big-endian), versions 1 to 4 and later.
#include "disk/fs_checks.h"
#include "disk/fs_kind.h"
#include "disk/probe_util.h"

namespace {

const size_t XFS_MAGICNUM = 0;
const size_t XFS_BLOCKSIZE = 4;
const size_t XFS_DBLOCKS = 8;
const size_t XFS_UUID = 32;
const size_t XFS_VERSIONNUM = 100;  // big-endian u16: the version in its low byte's low 4 bits
const size_t XFS_FNAME = 108;

// The text is chosen by part->upart_type, so test_xfs has to set that first. The default case
// serves UP_XFS4, which also covers the versions test_xfs does not know.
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
  fs_set_label(part, b, XFS_FNAME, 12);
}

}  // namespace

static int test_xfs(const disk_desc *disk, const unsigned char *sb, part_desc *part)
{
  const fs_bytes b = fs_view(sb, XFS_BUFFER_SIZE);
  if (!fs_match(b, XFS_MAGICNUM, "XFSB", 4))
    return 1;
  // Takes the field's second byte and drops its upper four bits, which are not part of the
  // version: bytes B4 A5 give 0xA5 & 0x0F = 5, which falls to the default case.
  const unsigned int version = fs_u8(b, XFS_VERSIONNUM + 1) & 0x0F;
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
    // An unknown version is logged but still accepted as UP_XFS4, because the magic has already
    // matched.
    disk_error(disk, "Unknown XFS version %x\n", version);
    part->upart_type = UP_XFS4;
    break;
  }
  if (disk_verbosity(disk) > 0)
    fs_log_at(disk, part, "\nXFS Marker at %u/%u/%u\n");
  return 0;
}

probe_result recover_xfs(disk_desc *disk, const unsigned char *sb, part_desc *part)
{
  if (test_xfs(disk, sb, part) != 0)
    return probe_result::no_match;
  const fs_bytes b = fs_view(sb, XFS_BUFFER_SIZE);
  const uint64_t block_size = fs_be32(b, XFS_BLOCKSIZE);
  const uint64_t blocks = fs_be64(b, XFS_DBLOCKS);
  // Tests by division before the product is formed: with 4096-byte blocks, a count above 2^52 - 1
  // would overflow 64 bits and is refused. The zero test keeps the division defined.
  if (block_size != 0 && blocks > UINT64_MAX / block_size)
    return probe_result::no_match;
  if (disk_verbosity(disk) > 0 || disk_dumps(disk) != 0)
    disk_info(disk, "\nrecover_xfs\n");
  set_xfs_info(b, part);
  part->part_size = block_size * blocks;
  fs_copy16(b, XFS_UUID, part->part_uuid);
  fs_set_linux_ids(part);
  return probe_result::match;
}

// The found_in bits put this kind among the shared checks for Linux partition types and for GPT
// data partitions.
const fs_kind fs_kind_xfs = {
    .name = "XFS",
    .types = {{UP_XFS, "XFS"}, {UP_XFS2, "XFS 2"}, {UP_XFS3, "XFS 3"}, {UP_XFS4, "XFS 4"}},
    .magics = {{"XFSB", 4, XFS_MAGICNUM}},
    .buffer_size = XFS_BUFFER_SIZE,
    .test = test_xfs,
    .read_label = set_xfs_info,
    .recover = recover_xfs,
    .found_in = FS_IN_LINUX | FS_IN_GPT_DATA,
    .rank = 8,
};
