// JFS superblocks.
#include "disk/kinds/fs_checks.h"
#include "disk/kinds/fs_kind.h"
#include "disk/kinds/probe_util.h"

namespace {

// Recognises JFS superblocks and computes the size of the whole volume, including the areas that
// the superblock counts apart from the main size. test_JFS demands both the magic and block sizes
// that agree with their logarithms. recover_JFS depends on that test before it uses the sizes, and
// refuses a total that would overflow before it fills in the rest of the description.
const size_t JFS_MAGIC = 0;
const size_t JFS_VERSION = 4;
const size_t JFS_SIZE = 8;
const size_t JFS_BSIZE = 16;
const size_t JFS_L2BSIZE = 20;
const size_t JFS_L2BFACTOR = 22;
const size_t JFS_PBSIZE = 24;
const size_t JFS_L2PBSIZE = 28;
const size_t JFS_LOGPXD = 72;
const size_t JFS_FSCKPXD = 80;
const size_t JFS_FPACK = 101;
const size_t JFS_UUID = 136;

void set_JFS_info(fs_bytes b, part_desc *part)
{
  const uint32_t version = fs_le32(b, JFS_VERSION);
  fs_set_info(part, "JFS %u", version);
  // Only version 1 takes its label from this 11-byte field; for other versions the label in part
  // is left as it was.
  if (version == 1)
    fs_set_label(part, b, JFS_FPACK, 11);
}

// The magic alone turns up in any sector of data the search reads; the block
// sizes are each stored with their logarithm, and the two must agree.
bool jfs_sizes_agree(fs_bytes b)
{
  const unsigned int block_log = fs_le16(b, JFS_L2BSIZE);
  const unsigned int physical_log = fs_le16(b, JFS_L2PBSIZE);
  // The order matters: block_log below 32 keeps the first shift defined, and physical_log no
  // larger than block_log does the same for the second and stops the subtraction from wrapping.
  // Blocks of 4096 on 512-byte physical blocks must store 12, 9 and a factor of 3.
  return block_log < 32 && physical_log <= block_log && fs_le32(b, JFS_BSIZE) == 1u << block_log &&
         fs_le32(b, JFS_PBSIZE) == 1u << physical_log && fs_le16(b, JFS_L2BFACTOR) == block_log - physical_log;
}

}  // namespace

static probe_result test_JFS(const disk_desc *disk, const unsigned char *sb, part_desc *part)
{
  const fs_bytes b = fs_view(sb, JFS_BUFFER_SIZE);
  if (!fs_match(b, JFS_MAGIC, "JFS1", 4) || !jfs_sizes_agree(b))
    return probe_result::no_match;
  if (disk_dumps(disk) != 0) {
    fs_log_at(disk, part, "\nJFS magic value at %u/%u/%u\n");
    disk_dump_hex(disk, sb, JFS_BUFFER_SIZE);
  }
  part->upart_type = UP_JFS;
  return probe_result::match;
}

probe_result recover_JFS(disk_desc *disk, const unsigned char *sb, part_desc *part)
{
  const probe_result tested = test_JFS(disk, sb, part);
  if (tested != probe_result::match)
    return tested;
  const fs_bytes b = fs_view(sb, JFS_BUFFER_SIZE);
  const uint64_t size = fs_le64(b, JFS_SIZE);
  const uint64_t physical_block = fs_le32(b, JFS_PBSIZE);
  const uint64_t block_size = fs_le32(b, JFS_BSIZE);
  // The length is in the low 24 bits of the word; the top 8 bits are not part of it and are masked
  // off.
  const uint64_t fsck_length = fs_le32(b, JFS_FSCKPXD) & 0xFFFFFF;
  const uint64_t log_length = fs_le32(b, JFS_LOGPXD) & 0xFFFFFF;
  // Lengths below 2^25 blocks of below 2^32 bytes: the second term fits in 64 bits.
  const uint64_t extra = block_size * (fsck_length + log_length);
  // Rearranged from size * physical_block + extra > UINT64_MAX, so that the test itself cannot
  // overflow.
  if (physical_block != 0 && size > (UINT64_MAX - extra) / physical_block)
    return probe_result::no_match;
  set_JFS_info(b, part);
  // The main size counts physical blocks, the two lengths count file system blocks. With 204800
  // blocks of 512 and lengths of 50 and 256 at 4096 bytes, the total is 104857600 + 1253376 =
  // 106110976.
  part->part_size = size * physical_block + extra;
  part->superblock_offset = JFS_SUPERBLOCK_OFFSET;
  part->superblock_size = JFS_BUFFER_SIZE;
  part->blocksize = (uint32_t)block_size;
  fs_copy16(b, JFS_UUID, part->part_uuid);
  fs_set_linux_ids(part);
  if (disk_verbosity(disk) > 0) {
    disk_info(disk, "recover_JFS: s_blocksize=%u\n", (unsigned int)block_size);
    disk_info(disk, "recover_JFS: s_size %lu\n", (unsigned long)size);
    disk_info(disk, "recover_JFS: s_fsckpxd.len:%d\n", (int)fsck_length);
    disk_info(disk, "recover_JFS: s_logpxd.len:%d\n", (int)log_length);
    disk_info(disk, "recover_JFS: part_size %lu\n", (unsigned long)part->part_size);
  }
  return probe_result::match;
}

const fs_kind fs_kind_jfs = {
    .name = "JFS",
    .types = {{UP_JFS, "JFS"}},
    .magics = {{"JFS1", 4, JFS_MAGIC}},
    .places = {JFS_SUPERBLOCK_OFFSET},
    .buffer_size = JFS_BUFFER_SIZE,
    .test = test_JFS,
    .read_label = set_JFS_info,
    .recover = recover_JFS,
    .found_in = FS_IN_LINUX | FS_IN_GPT_DATA,
    .rank = 4,
};
