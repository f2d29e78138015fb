// BeOS file system superblocks.
#include "disk/kinds/fs_checks.h"
#include "disk/kinds/fs_kind.h"
#include "disk/kinds/probe_util.h"

namespace {

const size_t BEFS_NAME = 0;
const size_t BEFS_MAGIC1 = 32;
const size_t BEFS_BLOCK_SHIFT = 44;
const size_t BEFS_NUM_BLOCKS = 48;
const size_t BEFS_MAGIC2 = 68;
const size_t BEFS_MAGIC3 = 112;

void set_BeFS_info(fs_bytes b, part_desc *part)
{
  part->info[0] = '\0';
  fs_set_label(part, b, BEFS_NAME, 32);
}

}  // namespace

// `sb` must hold BEFS_BUFFER_SIZE bytes. The type is set once the three magics agree, before the
// block shift is tested, so it means something only when the answer is a match.
probe_result test_BeFS(const disk_desc *disk, const unsigned char *sb, part_desc *part)
{
  const fs_bytes b = fs_view(sb, BEFS_BUFFER_SIZE);
  if (fs_le32(b, BEFS_MAGIC1) != 0x42465331 || fs_le32(b, BEFS_MAGIC2) != 0xDD121031 ||
      fs_le32(b, BEFS_MAGIC3) != 0x15B6830E)
    return probe_result::no_match;
  part->upart_type = UP_BEOS;
  if (disk_verbosity(disk) > 0) {
    fs_log_at(disk, part, "\nBeFS magic value at %u/%u/%u\n");
    disk_dump_hex(disk, sb, BEFS_BUFFER_SIZE);
  }
  // Blocks of 512 bytes to 64 KiB; any other shift is a forged or foreign field.
  const uint32_t shift = fs_le32(b, BEFS_BLOCK_SHIFT);
  if (shift < 9 || shift > 16)
    return probe_result::no_match;
  return probe_result::match;
}

probe_result recover_BeFS(disk_desc *disk, const unsigned char *sb, part_desc *part)
{
  const probe_result tested = test_BeFS(disk, sb, part);
  if (tested != probe_result::match)
    return tested;
  const fs_bytes b = fs_view(sb, BEFS_BUFFER_SIZE);
  const uint32_t shift = fs_le32(b, BEFS_BLOCK_SHIFT);
  const uint64_t blocks = fs_le64(b, BEFS_NUM_BLOCKS);
  // Rejects a block count whose size in bytes would not fit 64 bits. With shift 11 the largest
  // count accepted is 2^53 - 1, and 1000 blocks give 2,048,000 bytes.
  if (blocks > (UINT64_MAX >> shift))
    return probe_result::no_match;
  part->part_size = blocks << shift;
  part->part_type_i386 = 0xEB;
  set_BeFS_info(b, part);
  return probe_result::match;
}

// Without a check of its own, this kind is read by fs_kind_check 512 bytes past the partition
// start. It sets no found_in bits, so fs_kind_next_in does not offer it. The magic string is the
// first magic number as its little-endian bytes lie on disk.
const fs_kind fs_kind_befs = {
    .name = "BeFS",
    .types = {{UP_BEOS, "BeFS"}},
    .magics = {{"1SFB", 4, BEFS_MAGIC1}},
    .places = {512},
    .buffer_size = BEFS_BUFFER_SIZE,
    .test = test_BeFS,
    .read_label = set_BeFS_info,
    .recover = recover_BeFS,
};
