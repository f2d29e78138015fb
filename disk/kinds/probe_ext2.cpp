// ext2, ext3 and ext4 superblocks, the primary one and the backups kept in
// later block groups.
#include <cstring>

#include "disk/kinds/fs_checks.h"
#include "disk/kinds/fs_kind.h"
#include "disk/kinds/probe_util.h"

namespace {

const size_t EXT2_INODES_COUNT = 0;
const size_t EXT2_BLOCKS_COUNT = 4;
const size_t EXT2_FREE_BLOCKS_COUNT = 12;
const size_t EXT2_FREE_INODES_COUNT = 16;
const size_t EXT2_FIRST_DATA_BLOCK = 20;
const size_t EXT2_LOG_BLOCK_SIZE = 24;
const size_t EXT2_BLOCKS_PER_GROUP = 32;
const size_t EXT2_INODES_PER_GROUP = 40;
const size_t EXT2_MNT_COUNT = 52;
const size_t EXT2_MAX_MNT_COUNT = 54;
const size_t EXT2_MAGIC = 56;
const size_t EXT2_STATE = 58;
const size_t EXT2_ERRORS = 60;
const size_t EXT2_BLOCK_GROUP_NR = 90;
const size_t EXT2_FEATURE_COMPAT = 92;
const size_t EXT2_FEATURE_INCOMPAT = 96;
const size_t EXT2_FEATURE_RO_COMPAT = 100;
const size_t EXT2_UUID = 104;
const size_t EXT2_VOLUME_NAME = 120;

int ext2_kind(fs_bytes b)
{
  if ((fs_le32(b, EXT2_FEATURE_RO_COMPAT) & 0x78) != 0 || (fs_le32(b, EXT2_FEATURE_INCOMPAT) & 0x180) != 0)
    return UP_EXT4;
  if ((fs_le32(b, EXT2_FEATURE_COMPAT) & 0x04) != 0)
    return UP_EXT3;
  return UP_EXT2;
}

void set_EXT2_info(fs_bytes b, part_desc *part)
{
  const uint32_t ro_compat = fs_le32(b, EXT2_FEATURE_RO_COMPAT);
  const uint32_t incompat = fs_le32(b, EXT2_FEATURE_INCOMPAT);
  const unsigned int group = fs_le16(b, EXT2_BLOCK_GROUP_NR);
  const char *name = part->upart_type == UP_EXT4 ? "EXT4" : part->upart_type == UP_EXT3 ? "EXT3" : "EXT2";
  fs_set_info(part, "%s%s%s%s%s%s", name, (ro_compat & 0x02) != 0 ? " Large file" : "",
              (ro_compat & 0x01) != 0 ? " Sparse superblock" : "", (incompat & 0x04) != 0 ? " Recover" : "",
              (incompat & 0x08) != 0 ? " Journal dev" : "", group != 0 ? " Backup superblock" : "");
  fs_set_label(part, b, EXT2_VOLUME_NAME, 16);
}

}  // namespace

// Why a superblock is refused, 0 for none (1 magic, 2 free blocks, 3 free
// inodes, 4 errors behaviour, 5 state, 7 block size). A volume larger than its
// partition (EXT2_LARGER) is one the check still names.
enum { EXT2_LARGER = 8 };

static int ext2_refusal(fs_bytes b, const part_desc *part)
{
  if (fs_le16(b, EXT2_MAGIC) != 0xEF53)
    return 1;
  const uint32_t blocks = fs_le32(b, EXT2_BLOCKS_COUNT);
  if (fs_le32(b, EXT2_FREE_BLOCKS_COUNT) >= blocks)
    return 2;
  if (fs_le32(b, EXT2_FREE_INODES_COUNT) >= fs_le32(b, EXT2_INODES_COUNT))
    return 3;
  if (fs_le16(b, EXT2_ERRORS) > 3)
    return 4;
  if (fs_le16(b, EXT2_STATE) > 3)
    return 5;
  const uint32_t log_block_size = fs_le32(b, EXT2_LOG_BLOCK_SIZE);
  if (log_block_size > 2)
    return 7;
  if (part->part_size != 0 && (uint64_t)blocks * (1024u << log_block_size) > part->part_size)
    return EXT2_LARGER;
  return 0;
}

probe_result test_EXT2(const disk_desc * /*disk*/, const unsigned char *sb, part_desc *part)
{
  const fs_bytes b = fs_view(sb, EXT2_BUFFER_SIZE);
  if (ext2_refusal(b, part) != 0)
    return probe_result::no_match;
  part->upart_type = ext2_kind(b);
  return probe_result::match;
}

unsigned int ext2_block_group(const unsigned char *sb)
{
  return fs_le16(fs_view(sb, EXT2_BUFFER_SIZE), EXT2_BLOCK_GROUP_NR);
}

probe_result recover_EXT2(disk_desc *disk, const unsigned char *sb, part_desc *part)
{
  const probe_result tested = test_EXT2(disk, sb, part);
  if (tested != probe_result::match)
    return tested;
  const fs_bytes b = fs_view(sb, EXT2_BUFFER_SIZE);
  if (disk_dumps(disk) != 0) {
    fs_log_at(disk, part, "\nEXT2/EXT3 magic value at %u/%u/%u\n");
    disk_dump_hex(disk, sb, 512);
  }
  const unsigned int group = fs_le16(b, EXT2_BLOCK_GROUP_NR);
  const uint32_t block_size = 1024u << fs_le32(b, EXT2_LOG_BLOCK_SIZE);
  if (disk_verbosity(disk) > 0) {
    const uint32_t inodes_per_group = fs_le32(b, EXT2_INODES_PER_GROUP);
    disk_info(disk, "recover_EXT2: s_block_group_nr=%u/%u, s_mnt_count=%u/%u, s_blocks_per_group=%u, "
             "s_inodes_per_group=%u\n",
             group, fs_le32(b, EXT2_INODES_COUNT) / (inodes_per_group != 0 ? inodes_per_group : 1),
             fs_le16(b, EXT2_MNT_COUNT), fs_le16(b, EXT2_MAX_MNT_COUNT), fs_le32(b, EXT2_BLOCKS_PER_GROUP),
             inodes_per_group);
    disk_info(disk, "recover_EXT2: s_blocksize=%u\n", block_size);
    disk_info(disk, "recover_EXT2: s_blocks_count %u\n", fs_le32(b, EXT2_BLOCKS_COUNT));
  }
  set_EXT2_info(b, part);
  fs_set_linux_ids(part);
  part->part_size = (uint64_t)fs_le32(b, EXT2_BLOCKS_COUNT) * block_size;
  part->blocksize = block_size;
  fs_copy16(b, EXT2_UUID, part->part_uuid);
  part->superblock_offset = 1024;
  part->superblock_size = 1024;
  part->found_superblock_offset = 0;
  if (group != 0) {
    const uint64_t block = (uint64_t)group * fs_le32(b, EXT2_BLOCKS_PER_GROUP) + fs_le32(b, EXT2_FIRST_DATA_BLOCK);
    const uint64_t position = block * block_size;
    if (position > part->part_offset) {
      disk_error(disk, "recover_EXT2: part_offset problem\n");
      return probe_result::no_match;
    }
    part->part_offset -= position;
    part->found_superblock_offset = position;
    disk_warning(disk, "recover_EXT2: \"e2fsck -b %lu -B %u device\" may be needed\n", (unsigned long)block,
                 block_size);
  }
  if (disk_verbosity(disk) > 0)
    disk_info(disk, "recover_EXT2: part_size %lu\n", (unsigned long)part->part_size);
  return probe_result::match;
}

// The search reads the superblock `place` bytes past a candidate start, while
// recover_EXT2 places a backup copy (group above 0) from where the copy itself
// lies: it is given that place, and a primary one leaves the candidate start.
static probe_result recover_EXT2_at(disk_desc *disk, const unsigned char *sb, part_desc *part, uint32_t place)
{
  part->part_offset += place;
  const probe_result result = recover_EXT2(disk, sb, part);
  if (result != probe_result::match || part->found_superblock_offset == 0)
    part->part_offset -= place;
  return result;
}

// A volume that counts more blocks than its partition holds (grown after
// the table was written, or a table entry cut short) is still that volume:
// refusing it would name the partition otherwise than the search does and
// hide its files.
static probe_result check_EXT2(disk_desc *disk, part_desc *part)
{
  unsigned char sb[EXT2_BUFFER_SIZE];
  if (!fs_read(disk, sb, sizeof(sb), part->part_offset + EXT2_SUPERBLOCK_OFFSET))
    return probe_result::read_error;
  const fs_bytes b = fs_view(sb, sizeof(sb));
  const int refusal = ext2_refusal(b, part);
  if (refusal != 0 && refusal != EXT2_LARGER)
    return probe_result::no_match;
  part->upart_type = ext2_kind(b);
  set_EXT2_info(b, part);
  return probe_result::match;
}

const fs_kind fs_kind_ext2 = {
    .name = "ext2",
    .types = {{UP_EXT2, "ext2"}, {UP_EXT3, "ext3"}, {UP_EXT4, "ext4"}},
    .magics = {{"\x53\xEF", 2, EXT2_MAGIC}},
    .places = {EXT2_SUPERBLOCK_OFFSET},
    .buffer_size = EXT2_BUFFER_SIZE,
    .test = test_EXT2,
    .read_label = set_EXT2_info,
    .check = check_EXT2,
    .recover = recover_EXT2,
    .recover_at = recover_EXT2_at,
    .found_in = FS_IN_LINUX | FS_IN_GPT_DATA,
    .rank = 6,
};
