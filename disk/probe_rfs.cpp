// ReiserFS 3.x and Reiser4 superblocks, 64 KiB into the partition.
#include <cstdlib>
#include <cstring>

#include "disk/alloc.h"
#include "disk/fs_checks.h"
#include "disk/log.h"
#include "disk/probe_util.h"

namespace {

// Relies on test_rfs having set upart_type. Reiser4 returns early because the fields read after
// the switch, at 50 and 100, belong to the 3.x layout.
void set_rfs_info(fs_bytes b, part_desc *part)
{
  // Cleared first because UP_RFS and UP_RFS4 never get a label below and would otherwise keep an
  // old one.
  part->label[0] = '\0';
  switch (part->upart_type) {
  case UP_RFS:
    fs_set_info(part, "ReiserFS 3.5 with standard journal");
    break;
  case UP_RFS2:
    fs_set_info(part, "ReiserFS 3.6 with standard journal");
    break;
  case UP_RFS3: {
    // With a non-standard journal the magic no longer tells 3.5 from 3.6, so the version field
    // decides: 0 is 3.5, 2 is 3.6 and other values show as "?".
    const unsigned int version = fs_le16(b, 72);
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
    fs_set_label(part, b, 100, 16);
  // State 2 marks a volume that was not cleanly unmounted. The note is appended behind the text
  // already in info, and the remaining room is passed on so that a long text is cut short and not
  // written past the end.
  if (fs_le16(b, 50) == 2) {
    const size_t used = strlen(part->info);
    snprintf(part->info + used, sizeof(part->info) - used, ", need recovery");
  }
}

}  // namespace

int test_rfs(const unsigned char *sb, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  (void)dump;
  const fs_bytes b = fs_view(sb, RFS_BUFFER_SIZE);
  // The lengths 8, 9 and 10 used for the magics include the literal's closing zero, so a longer
  // string that merely begins the same way does not match.
  if (fs_match(b, 0, "ReIsEr4", 8)) {
    part->upart_type = UP_RFS4;
    if (fs_le16(b, 18) != 4096)
      return 1;
  } else {
    if (fs_match(b, 52, "ReIsErFs", 9))
      part->upart_type = UP_RFS;
    else if (fs_match(b, 52, "ReIsEr2Fs", 10))
      part->upart_type = UP_RFS2;
    else if (fs_match(b, 52, "ReIsEr3Fs", 10))
      part->upart_type = UP_RFS3;
    else
      return 1;
    const uint32_t blocks = fs_le32(b, 0);
    const unsigned int state = fs_le16(b, 50);
    const unsigned int oid_max = fs_le16(b, 46);
    const unsigned int block_size = fs_le16(b, 44);
    // Refuses superblocks with more free blocks than blocks, fewer than 100 blocks, an unknown
    // state, an odd object-id limit or one below the count in use, or a block size other than 4096
    // or 8192.
    if (blocks < fs_le32(b, 4) || blocks <= 99 || (state != 1 && state != 2) || oid_max % 2 != 0 ||
        oid_max < fs_le16(b, 48) || (block_size != 4096 && block_size != 8192))
      return 1;
  }
  if (verbose > 0)
    fs_log_at(disk, part, "\nReiserFS Marker at %u/%u/%u\n");
  return 0;
}

int check_rfs(disk_desc *disk, part_desc *part, int verbose)
{
  unsigned char *sb = static_cast<unsigned char *>(checked_malloc(RFS_BUFFER_SIZE));
  const int result = fs_check_at(disk, part, RFS_SUPERBLOCK_OFFSET, sb, RFS_BUFFER_SIZE, test_rfs, verbose);
  if (result == 0)
    set_rfs_info(fs_view(sb, RFS_BUFFER_SIZE), part);
  // Reached on success and failure alike. An early return added above would leak the buffer.
  free(sb);
  return result;
}

int recover_rfs(disk_desc *disk, const unsigned char *sb, part_desc *part, int verbose, int dump)
{
  if (test_rfs(sb, part, disk, verbose, dump) != 0)
    return 1;
  const fs_bytes b = fs_view(sb, RFS_BUFFER_SIZE);
  set_rfs_info(b, part);
  fs_set_linux_ids(part);
  if (part->upart_type == UP_RFS4) {
    // The Reiser4 block count lies one 4096-byte block behind the master superblock that test_rfs
    // examined. That test insists on 4096-byte blocks, so the factor is fixed, and counts from
    // 2^52 upwards are refused because the product would overflow.
    const uint64_t blocks = fs_le64(b, 4096);
    if (blocks > UINT64_MAX / 4096)
      return 1;
    part->part_size = blocks * 4096;
    fs_copy16(b, 20, part->part_uuid);
    if (verbose > 0 || dump != 0)
      log_info("block_count=%lu\n", (unsigned long)blocks);
    return 0;
  }
  const uint32_t blocks = fs_le32(b, 0);
  const unsigned int block_size = fs_le16(b, 44);
  // A 32-bit count times a 16-bit size fits easily once widened: 262144 blocks of 4096 bytes give
  // 1 GiB.
  part->part_size = (uint64_t)blocks * block_size;
  fs_copy16(b, 84, part->part_uuid);
  if (verbose > 0 || dump != 0) {
    log_info("\nrecover_rfs\n");
    log_info("block_count=%u\n", blocks);
    log_info("block_size=%u\n", block_size);
  }
  return 0;
}
