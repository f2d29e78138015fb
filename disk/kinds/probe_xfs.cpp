// XFS superblocks (big-endian), versions 1 to 4 and later.
#include "disk/kinds/fs_checks.h"
#include "disk/kinds/fs_kind.h"
#include "disk/kinds/probe_util.h"

namespace {

const size_t XFS_MAGICNUM = 0;
const size_t XFS_BLOCKSIZE = 4;
const size_t XFS_DBLOCKS = 8;
const size_t XFS_UUID = 32;
const size_t XFS_REXTSIZE = 80;
const size_t XFS_AGBLOCKS = 84;
const size_t XFS_AGCOUNT = 88;
const size_t XFS_VERSIONNUM = 100;  // big-endian u16: the version in its low byte's low 4 bits
const size_t XFS_SECTSIZE = 102;
const size_t XFS_INODESIZE = 104;
const size_t XFS_FNAME = 108;
const size_t XFS_BLOCKLOG = 120;
const size_t XFS_SECTLOG = 121;
const size_t XFS_INODELOG = 122;
const size_t XFS_INOPBLOG = 123;
const size_t XFS_IMAX_PCT = 127;

const uint64_t XFS_MIN_AG_BLOCKS = 64;
const uint64_t XFS_MIN_RTEXTSIZE = 4096;
const uint64_t XFS_MAX_RTEXTSIZE = 1ull << 30;

// A size stored twice, as bytes and as their base-2 logarithm, that agree and
// lie in [2^low, 2^high].
bool power_with_log(uint64_t size, unsigned int log, unsigned int low, unsigned int high)
{
  // The range test comes first and keeps the shift below 64. A size of 512 with logarithm 9
  // passes; 512 with logarithm 10 fails.
  return log >= low && log <= high && size == (uint64_t)1 << log;
}

// The magic alone turns up in any sector of data the search reads; the
// sizes, their logarithms and the allocation groups must also describe a
// file system the kernel would mount.
bool xfs_fields_sane(fs_bytes b)
{
  const uint64_t block_size = fs_be32(b, XFS_BLOCKSIZE);
  const unsigned int block_log = fs_u8(b, XFS_BLOCKLOG);
  const unsigned int inode_log = fs_u8(b, XFS_INODELOG);
  // Sectors may be 512 to 32768 bytes, blocks 512 to 65536 and inodes 256 to 2048. The last test
  // checks the logarithm of inodes per block: 4096-byte blocks (12) and 512-byte inodes (9) must
  // store 3. An inode larger than a block wraps the unsigned difference to a value no byte can
  // equal.
  if (!power_with_log(fs_be16(b, XFS_SECTSIZE), fs_u8(b, XFS_SECTLOG), 9, 15) ||
      !power_with_log(block_size, block_log, 9, 16) || !power_with_log(fs_be16(b, XFS_INODESIZE), inode_log, 8, 11) ||
      block_log - inode_log != fs_u8(b, XFS_INOPBLOG))
    return false;
  // The product is 64 bits wide and the block size is at most 65536 here, so it cannot overflow.
  // With 512-byte blocks an extent needs at least 8 blocks to reach the 4096-byte minimum.
  const uint64_t extent = fs_be32(b, XFS_REXTSIZE) * block_size;
  if (extent < XFS_MIN_RTEXTSIZE || extent > XFS_MAX_RTEXTSIZE || fs_u8(b, XFS_IMAX_PCT) > 100)
    return false;
  const uint64_t ag_count = fs_be32(b, XFS_AGCOUNT);
  const uint64_t ag_blocks = fs_be32(b, XFS_AGBLOCKS);
  // Four groups of 1000 blocks allow a total from 3 * 1000 + 64 = 3064 to 4000. Both group fields
  // are 32-bit values held in 64 bits, so their product fits, and a zero group count is refused
  // before 1 is subtracted from it.
  const uint64_t blocks = fs_be64(b, XFS_DBLOCKS);
  // The last group may be short, down to the smallest group there is.
  return ag_count != 0 && ag_blocks >= XFS_MIN_AG_BLOCKS && blocks <= ag_count * ag_blocks &&
         blocks >= (ag_count - 1) * ag_blocks + XFS_MIN_AG_BLOCKS;
}

void set_xfs_info(fs_bytes b, part_desc *part)
{
  // Depends on upart_type as set by test_xfs, not on the version field. Version 4 and unknown
  // versions share the default text.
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

static probe_result test_xfs(const disk_desc *disk, const unsigned char *sb, part_desc *part)
{
  const fs_bytes b = fs_view(sb, XFS_BUFFER_SIZE);
  if (!fs_match(b, XFS_MAGICNUM, "XFSB", 4) || !xfs_fields_sane(b))
    return probe_result::no_match;
  // The field is big-endian, so its low byte is at offset 101. A stored 0xB4A5 has 0xA5 there and
  // gives version 5.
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
    // An unknown version is logged but not refused: the fields already passed, so it is handled as
    // UP_XFS4 and still matches.
    disk_error(disk, "Unknown XFS version %x\n", version);
    part->upart_type = UP_XFS4;
    break;
  }
  if (disk_verbosity(disk) > 0)
    fs_log_at(disk, part, "\nXFS Marker at %u/%u/%u\n");
  return probe_result::match;
}

probe_result recover_xfs(disk_desc *disk, const unsigned char *sb, part_desc *part)
{
  const probe_result tested = test_xfs(disk, sb, part);
  if (tested != probe_result::match)
    return tested;
  const fs_bytes b = fs_view(sb, XFS_BUFFER_SIZE);
  const uint64_t block_size = fs_be32(b, XFS_BLOCKSIZE);
  const uint64_t blocks = fs_be64(b, XFS_DBLOCKS);
  // The test bounds the block count only by the group fields, whose product can come near 2^64, so
  // the size in bytes still needs this check. With 4096-byte blocks, counts above 2^52 - 1 are
  // refused.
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
