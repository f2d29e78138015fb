// ReiserFS 3.x and Reiser4 superblocks, 64 KiB into the partition.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "disk/kinds/fs_checks.h"
#include "disk/kinds/fs_kind.h"
#include "disk/kinds/probe_util.h"

namespace {

// ReiserFS 3.x superblock fields.
const size_t RFS_BLOCK_COUNT = 0;
const size_t RFS_FREE_BLOCKS = 4;
const size_t RFS_BLOCKSIZE = 44;
const size_t RFS_OID_MAXSIZE = 46;
const size_t RFS_OID_CURSIZE = 48;
const size_t RFS_UMOUNT_STATE = 50;
const size_t RFS_MAGIC = 52;
const size_t RFS_VERSION = 72;
const size_t RFS_UUID = 84;
const size_t RFS_LABEL = 100;
// Reiser4 master superblock fields; the format's block count starts the next block.
const size_t REISER4_MAGIC = 0;
const size_t REISER4_BLOCKSIZE = 18;
const size_t REISER4_UUID = 20;
const size_t REISER4_BLOCK_COUNT = 4096;

// Depends on `upart_type`, so test_rfs must have matched first. The Reiser4 case returns early
// because the label and unmount state read below are at 3.x offsets.
void set_rfs_info(fs_bytes b, part_desc *part)
{
  part->label[0] = '\0';
  switch (part->upart_type) {
  case UP_RFS:
    fs_set_info(part, "ReiserFS 3.5 with standard journal");
    break;
  case UP_RFS2:
    fs_set_info(part, "ReiserFS 3.6 with standard journal");
    break;
  case UP_RFS3: {
    const unsigned int version = fs_le16(b, RFS_VERSION);
    // This magic does not tell the on-disk version, so the version field decides: 0 gives 3.5, 2
    // gives 3.6 and other values show as "?".
    fs_set_info(part, "ReiserFS %s with non standard journal", version == 0 ? "3.5" : version == 2 ? "3.6" : "?");
    break;
  }
  case UP_RFS4:
    fs_set_info(part, "ReiserFS 4");
    return;
  default:
    return;
  }
  if (part->upart_type != UP_RFS)
    fs_set_label(part, b, RFS_LABEL, 16);
  // State 1 marks a clean unmount and 2 one that was not. The note is appended to the text already
  // in `info`, and the size passed is the space left, so a long text is cut rather than overrun.
  if (fs_le16(b, RFS_UMOUNT_STATE) == 2) {
    const size_t used = strlen(part->info);
    snprintf(part->info + used, sizeof(part->info) - used, ", need recovery");
  }
}

}  // namespace

// `upart_type` is written before the remaining field checks, so it means something only when the
// answer is a match.
probe_result test_rfs(const disk_desc *disk, const unsigned char *sb, part_desc *part)
{
  const fs_bytes b = fs_view(sb, RFS_BUFFER_SIZE);
  if (fs_match(b, REISER4_MAGIC, "ReIsEr4", 8)) {
    part->upart_type = UP_RFS4;
    if (fs_le16(b, REISER4_BLOCKSIZE) != 4096)
      return probe_result::no_match;
  } else {
    // The compared lengths count the terminating zero: "ReIsErFs" is 8 characters and 9 bytes. A
    // longer string that merely begins with the magic is therefore refused.
    if (fs_match(b, RFS_MAGIC, "ReIsErFs", 9))
      part->upart_type = UP_RFS;
    else if (fs_match(b, RFS_MAGIC, "ReIsEr2Fs", 10))
      part->upart_type = UP_RFS2;
    else if (fs_match(b, RFS_MAGIC, "ReIsEr3Fs", 10))
      part->upart_type = UP_RFS3;
    else
      return probe_result::no_match;
    const uint32_t blocks = fs_le32(b, RFS_BLOCK_COUNT);
    const unsigned int state = fs_le16(b, RFS_UMOUNT_STATE);
    const unsigned int oid_max = fs_le16(b, RFS_OID_MAXSIZE);
    const unsigned int block_size = fs_le16(b, RFS_BLOCKSIZE);
    // Plausibility checks against a chance magic: 99 blocks are refused and 100 accepted, free
    // blocks may not exceed the total, and the object-id map must have an even capacity no smaller
    // than its current use. Limiting the block size to 4096 or 8192 also keeps a zero out of the
    // size computed in recover_rfs.
    if (blocks < fs_le32(b, RFS_FREE_BLOCKS) || blocks <= 99 || (state != 1 && state != 2) || oid_max % 2 != 0 ||
        oid_max < fs_le16(b, RFS_OID_CURSIZE) || (block_size != 4096 && block_size != 8192))
      return probe_result::no_match;
  }
  if (disk_verbosity(disk) > 0)
    fs_log_at(disk, part, "\nReiserFS Marker at %u/%u/%u\n");
  return probe_result::match;
}

probe_result recover_rfs(disk_desc *disk, const unsigned char *sb, part_desc *part)
{
  const probe_result tested = test_rfs(disk, sb, part);
  if (tested != probe_result::match)
    return tested;
  const fs_bytes b = fs_view(sb, RFS_BUFFER_SIZE);
  set_rfs_info(b, part);
  fs_set_linux_ids(part);
  if (part->upart_type == UP_RFS4) {
    // The count lies in the block after the master superblock. The fixed offset and the factor
    // 4096 both hold because test_rfs accepts no other Reiser4 block size.
    const uint64_t blocks = fs_le64(b, REISER4_BLOCK_COUNT);
    // The count is a full 64 bits, so the product could wrap: 2^52 blocks would give a size of 0.
    // The largest count let through is 2^52 - 1.
    if (blocks > UINT64_MAX / 4096)
      return probe_result::no_match;
    part->part_size = blocks * 4096;
    fs_copy16(b, REISER4_UUID, part->part_uuid);
    if (disk_verbosity(disk) > 0 || disk_dumps(disk) != 0)
      disk_info(disk, "block_count=%lu\n", (unsigned long)blocks);
    return probe_result::match;
  }
  const uint32_t blocks = fs_le32(b, RFS_BLOCK_COUNT);
  const unsigned int block_size = fs_le16(b, RFS_BLOCKSIZE);
  // No overflow check is needed here, as a 32-bit count times at most 8192 stays below 2^45. The
  // smallest accepted volume, 100 blocks of 4096, gives 409600 bytes.
  part->part_size = (uint64_t)blocks * block_size;
  fs_copy16(b, RFS_UUID, part->part_uuid);
  if (disk_verbosity(disk) > 0 || disk_dumps(disk) != 0) {
    disk_info(disk, "\nrecover_rfs\n");
    disk_info(disk, "block_count=%u\n", blocks);
    disk_info(disk, "block_size=%u\n", block_size);
  }
  return probe_result::match;
}

const fs_kind fs_kind_rfs = {
    .name = "ReiserFS",
    .types = {{UP_RFS, "ReiserFS 3.5"}, {UP_RFS2, "ReiserFS 3.6"}, {UP_RFS3, "ReiserFS 3.x"}, {UP_RFS4, "ReiserFS 4"}},
    .magics = {{"ReIsErFs", 9, RFS_MAGIC},
               {"ReIsEr2Fs", 10, RFS_MAGIC},
               {"ReIsEr3Fs", 10, RFS_MAGIC},
               {"ReIsEr4", 8, REISER4_MAGIC}},
    .places = {RFS_SUPERBLOCK_OFFSET},
    .buffer_size = RFS_BUFFER_SIZE,
    .test = test_rfs,
    .read_label = set_rfs_info,
    .recover = recover_rfs,
    .found_in = FS_IN_LINUX | FS_IN_GPT_DATA,
    .rank = 5,
};
