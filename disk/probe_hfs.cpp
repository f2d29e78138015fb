// HFS master directory blocks and HFS+/HFSX volume headers (big-endian),
// 1 KiB into the volume, with their alternate copies 1 KiB before its end.
#include "disk/fs_checks.h"
#include "disk/log.h"
#include "disk/probe_util.h"

namespace {

// Upper bound, 2049 GiB, that test_HFS puts on a computed volume size. A 16-bit block count times
// a 32-bit block size can describe up to about 256 TiB, so random bytes often exceed it.
const uint64_t HFS_MAX_SIZE = 2049ull << 30;

// Adds up the allocation blocks (count at 18, size at 20), the 512-byte sectors in front of them
// (count at 28) and the last 1024 bytes, which hold the alternate block. For example, 1000 blocks
// of 4096 bytes starting at sector 16 give 4096000 + 8192 + 1024 = 4105216 bytes.
uint64_t hfs_size(fs_bytes b)
{
  return (uint64_t)fs_be16(b, 18) * fs_be32(b, 20) + (uint64_t)fs_be16(b, 28) * 512 + 1024;
}

void set_HFS_info(fs_bytes b, part_desc *part)
{
  fs_set_info(part, "HFS");
  // The name is a length byte followed by its characters. The clamp to 27 keeps a damaged length
  // from pulling the header fields behind the name into the label.
  unsigned int length = fs_u8(b, 36);
  if (length > 27)
    length = 27;
  fs_set_label(part, b, 37, length);
}

// Both recover functions end here, so HFS, HFS+ and HFSX get the same type codes.
// superblock_offset names the primary header even when recovery started from the alternate one,
// whose place goes into found_superblock_offset instead.
void set_hfs_ids(part_desc *part)
{
  part->superblock_offset = HFS_SUPERBLOCK_OFFSET;
  part->superblock_size = 512;
  part->part_type_i386 = 0xAF;
  part->part_type_mac = 0xAF;
  fs_set_gpt_type(part, GPT_APPLE_HFSP);
}

}  // namespace

// upart_type is already UP_HFS when the size checks run, so it can be set although the result is
// 1. Callers must go by the return value.
int test_HFS(const unsigned char *mdb, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  const fs_bytes b = fs_view(mdb, HFS_BUFFER_SIZE);
  if (!fs_match(b, 0, "BD", 2))
    return 1;
  part->upart_type = UP_HFS;
  const uint32_t block_size = fs_be32(b, 20);
  const unsigned int blocks = fs_be16(b, 18);
  // Two magic bytes match by chance easily, so the geometry must also make sense: a non-zero block
  // size in whole 512-byte sectors, at least one block, no more free blocks (offset 34) than
  // blocks in total, and a size within the limit.
  if (block_size == 0 || block_size % 512 != 0 || blocks == 0 || fs_be16(b, 34) > blocks ||
      hfs_size(b) > HFS_MAX_SIZE)
    return 1;
  if (verbose > 0 || dump != 0)
    fs_log_at(disk, part, "\nHFS magic value at %u/%u/%u\n");
  if (verbose > 1) {
    log_info("drNmAlBlks %u\n", blocks);
    log_info("drAlBlkSiz %u\n", block_size);
    log_info("drAlBlSt %u\n", fs_be16(b, 28));
    log_info("drFreeBks %u\n", fs_be16(b, 34));
  }
  return 0;
}

// Only identifies the volume and fills in info and label. Size, offset and type codes stay as the
// caller had them; recover_HFS is the one that derives those.
int check_HFS(disk_desc *disk, part_desc *part, int verbose)
{
  unsigned char mdb[HFS_BUFFER_SIZE];
  if (fs_check_at(disk, part, HFS_SUPERBLOCK_OFFSET, mdb, sizeof(mdb), test_HFS, verbose) != 0)
    return 1;
  set_HFS_info(fs_view(mdb, sizeof(mdb)), part);
  return 0;
}

int recover_HFS(disk_desc *disk, const unsigned char *mdb, part_desc *part, int verbose, int dump, int backup)
{
  if (test_HFS(mdb, part, disk, verbose, dump) != 0)
    return 1;
  const fs_bytes b = fs_view(mdb, HFS_BUFFER_SIZE);
  const uint64_t size = hfs_size(b);
  // For an alternate block, part_offset comes in as the position of that block. With 512-byte
  // sectors the volume ends two sectors later, and its start is found by going back by its size:
  // found at 10240000 with a size of 4105216, the end is 10241024 and the start 6135808. A size
  // larger than the end would make the unsigned subtraction wrap, hence the early return.
  if (backup != 0) {
    const uint64_t end = part->part_offset + 2 * (uint64_t)disk->sector_size;
    if (size > end)
      return 1;
    part->part_offset = end - size;
    part->found_superblock_offset = size - 1024;
  }
  part->part_size = size;
  set_HFS_info(b, part);
  set_hfs_ids(part);
  if (verbose > 0)
    log_info("part_size %lu\n", (unsigned long)part->part_size);
  return 0;
}

int test_HFSP(const unsigned char *vh, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  const fs_bytes b = fs_view(vh, HFSP_BUFFER_SIZE);
  const unsigned int signature = fs_be16(b, 0);
  const unsigned int version = fs_be16(b, 2);
  // Signature and version must agree: "H+" goes with version 4 and "HX" with version 5. A mixed
  // pair is refused.
  if (signature == 0x482B && version == 4)
    part->upart_type = UP_HFSP;
  else if (signature == 0x4858 && version == 5)
    part->upart_type = UP_HFSX;
  else
    return 1;
  const uint32_t block_size = fs_be32(b, 40);
  const uint32_t total = fs_be32(b, 44);
  const uint32_t free_blocks = fs_be32(b, 48);
  if (block_size == 0 || block_size % 512 != 0 || total < free_blocks)
    return 1;
  if (verbose > 0 || dump != 0)
    fs_log_at(disk, part,
              part->upart_type == UP_HFSP ? "\nHFS+ magic value at %u/%u/%u\n" : "\nHFSX magic value at %u/%u/%u\n");
  if (verbose > 1) {
    log_info("blocksize %u\n", block_size);
    log_info("total_blocks %u\n", total);
    log_info("free_blocks  %u\n", free_blocks);
  }
  return 0;
}

int check_HFSP(disk_desc *disk, part_desc *part, int verbose)
{
  unsigned char vh[HFSP_BUFFER_SIZE];
  if (fs_check_at(disk, part, HFS_SUPERBLOCK_OFFSET, vh, sizeof(vh), test_HFSP, verbose) != 0)
    return 1;
  fs_set_info(part, "%s", part->upart_type == UP_HFSP ? "HFS+" : "HFSX");
  return 0;
}

int recover_HFSP(disk_desc *disk, const unsigned char *vh, part_desc *part, int verbose, int dump, int backup)
{
  if (test_HFSP(vh, part, disk, verbose, dump) != 0)
    return 1;
  const fs_bytes b = fs_view(vh, HFSP_BUFFER_SIZE);
  // The block count of HFS+ covers the whole volume, headers included, so nothing is added here as
  // hfs_size does for HFS.
  const uint64_t size = (uint64_t)fs_be32(b, 40) * fs_be32(b, 44);
  if (backup != 0) {
    // The alternate header lies 1 KiB before the volume's end.
    if (size > part->part_offset + 2 * (uint64_t)disk->sector_size || size - 1024 > part->part_offset)
      return 1;
    // The checks above keep this from going below zero. A size under 1024 makes size - 1024 wrap
    // to a huge value, which the second comparison also refuses. Example: a header found at
    // 10240000 in a volume of 8192000 bytes puts the start at 2049024.
    part->part_offset -= size - 1024;
    part->found_superblock_offset = size - 1024;
  }
  part->part_size = size;
  fs_set_info(part, "%s", part->upart_type == UP_HFSP ? "HFS+" : "HFSX");
  set_hfs_ids(part);
  if (verbose > 0)
    log_info("part_size %lu\n", (unsigned long)part->part_size);
  return 0;
}
