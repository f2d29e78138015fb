// ext2, ext3 and ext4 superblocks, the primary one and the backups kept in
// later block groups.
#include <cstring>

#include "disk/fs_checks.h"
#include "disk/log.h"
#include "disk/probe_util.h"

namespace {

int ext2_kind(fs_bytes b)
{
  // Ext4 is looked for first because an ext4 volume can carry the journal bit 0x04 as well and
  // would otherwise be named ext3.
  if ((fs_le32(b, 100) & 0x78) != 0 || (fs_le32(b, 96) & 0x180) != 0)
    return UP_EXT4;
  if ((fs_le32(b, 92) & 0x04) != 0)
    return UP_EXT3;
  return UP_EXT2;
}

// Reads the kind from upart_type, so test_EXT2 must have accepted the superblock first. A group
// number other than 0 marks a backup.
void set_EXT2_info(fs_bytes b, part_desc *part, int verbose)
{
  const uint32_t ro_compat = fs_le32(b, 100);
  const uint32_t incompat = fs_le32(b, 96);
  const unsigned int group = fs_le16(b, 90);
  const char *name = part->upart_type == UP_EXT4 ? "EXT4" : part->upart_type == UP_EXT3 ? "EXT3" : "EXT2";
  fs_set_info(part, "%s%s%s%s%s%s", name, (ro_compat & 0x02) != 0 ? " Large file" : "",
              (ro_compat & 0x01) != 0 ? " Sparse superblock" : "", (incompat & 0x04) != 0 ? " Recover" : "",
              (incompat & 0x08) != 0 ? " Journal dev" : "", group != 0 ? " Backup superblock" : "");
  if (group != 0 && verbose > 0)
    log_warning("\nblock_group_nr %u\n", group);
  fs_set_label(part, b, 120, 16);
}

}  // namespace

int test_EXT2(const unsigned char *sb, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  (void)disk;
  (void)verbose;
  (void)dump;
  const fs_bytes b = fs_view(sb, EXT2_BUFFER_SIZE);
  if (fs_le16(b, 56) != 0xEF53)
    return 1;
  const uint32_t blocks = fs_le32(b, 4);
  // Free blocks must be fewer than the total, which also throws out a total of 0; the inode counts
  // are held to the same rule next.
  if (fs_le32(b, 12) >= blocks)
    return 2;
  if (fs_le32(b, 16) >= fs_le32(b, 0))
    return 3;
  if (fs_le16(b, 60) > 3)
    return 4;
  if (fs_le16(b, 58) > 3)
    return 5;
  const uint32_t log_block_size = fs_le32(b, 24);
  // Limits blocks to 1024 << 2 = 4096 bytes and keeps the shifts here and in recover_EXT2 defined.
  if (log_block_size > 2)
    return 7;
  // A part_size of 0 skips this test. Otherwise the file system must fit: 262144 blocks of 4096
  // bytes need 1 GiB, and the cast keeps such products from overflowing 32 bits.
  if (part->part_size != 0 && (uint64_t)blocks * (1024u << log_block_size) > part->part_size)
    return 8;
  part->upart_type = ext2_kind(b);
  return 0;
}

int check_EXT2(disk_desc *disk, part_desc *part, int verbose)
{
  unsigned char sb[EXT2_BUFFER_SIZE];
  if (fs_check_at(disk, part, EXT2_SUPERBLOCK_OFFSET, sb, sizeof(sb), test_EXT2, verbose) != 0)
    return 1;
  set_EXT2_info(fs_view(sb, sizeof(sb)), part, verbose);
  return 0;
}

int recover_EXT2(disk_desc *disk, const unsigned char *sb, part_desc *part, int verbose, int dump)
{
  if (test_EXT2(sb, part, disk, verbose, dump) != 0)
    return 1;
  const fs_bytes b = fs_view(sb, EXT2_BUFFER_SIZE);
  if (dump != 0) {
    fs_log_at(disk, part, "\nEXT2/EXT3 magic value at %u/%u/%u\n");
    dump_hex(sb, 512);
  }
  const unsigned int group = fs_le16(b, 90);
  const uint32_t block_size = 1024u << fs_le32(b, 24);
  if (verbose > 0) {
    // test_EXT2 does not look at the inodes per group, so 0 is replaced by 1 as the divisor.
    log_info("recover_EXT2: s_block_group_nr=%u/%u, s_mnt_count=%u/%u, s_blocks_per_group=%u, "
             "s_inodes_per_group=%u\n",
             group, fs_le32(b, 0) / (fs_le32(b, 40) != 0 ? fs_le32(b, 40) : 1), fs_le16(b, 52), fs_le16(b, 54),
             fs_le32(b, 32), fs_le32(b, 40));
    log_info("recover_EXT2: s_blocksize=%u\n", block_size);
    log_info("recover_EXT2: s_blocks_count %u\n", fs_le32(b, 4));
  }
  set_EXT2_info(b, part, verbose);
  fs_set_linux_ids(part);
  part->part_size = (uint64_t)fs_le32(b, 4) * block_size;
  part->blocksize = block_size;
  fs_copy16(b, 104, part->part_uuid);
  part->superblock_offset = 1024;
  part->superblock_size = 1024;
  part->found_superblock_offset = 0;
  if (group != 0) {
    // The group number gives the backup's distance from the partition start: group 1 with 32768
    // blocks per group, first block 0 and 4096-byte blocks gives block 32768 and position
    // 134217728.
    const uint64_t block = (uint64_t)group * fs_le32(b, 32) + fs_le32(b, 20);
    const uint64_t position = block * block_size;
    if (position > part->part_offset) {
      log_error("recover_EXT2: part_offset problem\n");
      return 1;
    }
    // part_offset came in as the place of the backup; going back by position turns it into the
    // partition start. The check above keeps the subtraction from wrapping.
    part->part_offset -= position;
    part->found_superblock_offset = position;
    log_warning("recover_EXT2: \"e2fsck -b %lu -B %u device\" may be needed\n", (unsigned long)block, block_size);
  }
  if (verbose > 0)
    log_info("recover_EXT2: part_size %lu\n", (unsigned long)part->part_size);
  return 0;
}
