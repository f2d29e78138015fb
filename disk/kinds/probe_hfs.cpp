// HFS master directory blocks and HFS+/HFSX volume headers (big-endian),
// 1 KiB into the volume, with their alternate copies 1 KiB before its end.
#include "disk/kinds/fs_checks.h"
#include "disk/kinds/fs_kind.h"
#include "disk/kinds/probe_util.h"

namespace {

// Recognises HFS and HFS+/HFSX volumes and works out where they start and how large they are, from
// either the main header or the alternate copy near the end. Each family has a test that checks
// signature and block counts, and a recover function that runs the test first and then fills the
// description. With backup set, part_offset comes in as the place of the copy and goes out as the
// start of the volume; without it, the offset is left alone. The table entries reach recovery
// through wrappers that pass backup as 0.
const uint64_t HFS_MAX_SIZE = 2049ull << 30;

// Master directory block fields.
const size_t HFS_SIGWORD = 0;
const size_t HFS_NM_AL_BLKS = 18;
const size_t HFS_AL_BLK_SIZ = 20;
const size_t HFS_AL_BL_ST = 28;
const size_t HFS_FREE_BKS = 34;
const size_t HFS_VN = 36;  // a length byte, then the name
// HFS+ volume header fields.
const size_t HFSP_SIGNATURE = 0;
const size_t HFSP_VERSION = 2;
const size_t HFSP_BLOCK_SIZE = 40;
const size_t HFSP_TOTAL_BLOCKS = 44;
const size_t HFSP_FREE_BLOCKS = 48;

// Bytes from the volume's start to its end: the sectors ahead of the first allocation block, the
// allocation blocks, and the last 1024 bytes, where the alternate copy lies. For example, 1000
// blocks of 4096 with a start of 20 give 4096000 + 10240 + 1024 = 4107264. The widened factors
// keep the products from overflowing.
uint64_t hfs_size(fs_bytes b)
{
  return (uint64_t)fs_be16(b, HFS_NM_AL_BLKS) * fs_be32(b, HFS_AL_BLK_SIZ) +
         (uint64_t)fs_be16(b, HFS_AL_BL_ST) * 512 + 1024;
}

void set_HFS_info(fs_bytes b, part_desc *part)
{
  fs_set_info(part, "HFS");
  unsigned int length = fs_u8(b, HFS_VN);
  // The length byte is read from disk, so it is held to the 27 characters the name field has after
  // it.
  if (length > 27)
    length = 27;
  fs_set_label(part, b, HFS_VN + 1, length);
}

void set_HFSP_info(fs_bytes /*b*/, part_desc *part)
{
  // Reads the type that test_HFSP stored in part, so the test has to run before this.
  fs_set_info(part, "%s", part->upart_type == UP_HFSP ? "HFS+" : "HFSX");
}

void set_hfs_ids(part_desc *part)
{
  part->superblock_offset = HFS_SUPERBLOCK_OFFSET;
  part->superblock_size = 512;
  part->part_type_i386 = 0xAF;
  part->part_type_mac = 0xAF;
  fs_set_gpt_type(part, GPT_APPLE_HFSP);
}

}  // namespace

probe_result test_HFS(const disk_desc *disk, const unsigned char *mdb, part_desc *part)
{
  const fs_bytes b = fs_view(mdb, HFS_BUFFER_SIZE);
  if (!fs_match(b, HFS_SIGWORD, "BD", 2))
    return probe_result::no_match;
  part->upart_type = UP_HFS;
  const uint32_t block_size = fs_be32(b, HFS_AL_BLK_SIZ);
  const unsigned int blocks = fs_be16(b, HFS_NM_AL_BLKS);
  // Two letters are a weak signature, so the numbers must also make sense: whole 512-byte units
  // per block, at least one block and no more free blocks than blocks. The size limit is needed
  // because 65535 blocks of nearly 4 GiB would otherwise pass.
  if (block_size == 0 || block_size % 512 != 0 || blocks == 0 || fs_be16(b, HFS_FREE_BKS) > blocks ||
      hfs_size(b) > HFS_MAX_SIZE)
    return probe_result::no_match;
  if (disk_verbosity(disk) > 0 || disk_dumps(disk) != 0)
    fs_log_at(disk, part, "\nHFS magic value at %u/%u/%u\n");
  if (disk_verbosity(disk) > 1) {
    disk_info(disk, "drNmAlBlks %u\n", blocks);
    disk_info(disk, "drAlBlkSiz %u\n", block_size);
    disk_info(disk, "drAlBlSt %u\n", fs_be16(b, HFS_AL_BL_ST));
    disk_info(disk, "drFreeBks %u\n", fs_be16(b, HFS_FREE_BKS));
  }
  return probe_result::match;
}

probe_result recover_HFS(disk_desc *disk, const unsigned char *mdb, part_desc *part, int backup)
{
  const probe_result tested = test_HFS(disk, mdb, part);
  if (tested != probe_result::match)
    return tested;
  const fs_bytes b = fs_view(mdb, HFS_BUFFER_SIZE);
  const uint64_t size = hfs_size(b);
  if (backup != 0) {
    // The end is taken as two sectors past the copy. With 512-byte sectors, a copy at 5154816 and
    // a size of 4107264, the end is 5155840 and the volume starts at 1048576. A size beyond the
    // end would make the subtraction wrap, so it is refused first.
    const uint64_t end = part->part_offset + 2 * (uint64_t)disk->sector_size;
    if (size > end)
      return probe_result::no_match;
    part->part_offset = end - size;
    part->found_superblock_offset = size - 1024;
  }
  part->part_size = size;
  set_HFS_info(b, part);
  set_hfs_ids(part);
  if (disk_verbosity(disk) > 0)
    disk_info(disk, "part_size %lu\n", (unsigned long)part->part_size);
  return probe_result::match;
}

probe_result test_HFSP(const disk_desc *disk, const unsigned char *vh, part_desc *part)
{
  const fs_bytes b = fs_view(vh, HFSP_BUFFER_SIZE);
  const unsigned int signature = fs_be16(b, HFSP_SIGNATURE);
  const unsigned int version = fs_be16(b, HFSP_VERSION);
  // Signature and version must agree: H+ goes with 4 and HX with 5, and a mixed pair is refused.
  if (signature == 0x482B && version == 4)
    part->upart_type = UP_HFSP;
  else if (signature == 0x4858 && version == 5)
    part->upart_type = UP_HFSX;
  else
    return probe_result::no_match;
  const uint32_t block_size = fs_be32(b, HFSP_BLOCK_SIZE);
  const uint32_t total = fs_be32(b, HFSP_TOTAL_BLOCKS);
  const uint32_t free_blocks = fs_be32(b, HFSP_FREE_BLOCKS);
  if (block_size == 0 || block_size % 512 != 0 || total < free_blocks)
    return probe_result::no_match;
  if (disk_verbosity(disk) > 0 || disk_dumps(disk) != 0)
    fs_log_at(disk, part,
              part->upart_type == UP_HFSP ? "\nHFS+ magic value at %u/%u/%u\n" : "\nHFSX magic value at %u/%u/%u\n");
  if (disk_verbosity(disk) > 1) {
    disk_info(disk, "blocksize %u\n", block_size);
    disk_info(disk, "total_blocks %u\n", total);
    disk_info(disk, "free_blocks  %u\n", free_blocks);
  }
  return probe_result::match;
}

probe_result recover_HFSP(disk_desc *disk, const unsigned char *vh, part_desc *part, int backup)
{
  const probe_result tested = test_HFSP(disk, vh, part);
  if (tested != probe_result::match)
    return tested;
  const fs_bytes b = fs_view(vh, HFSP_BUFFER_SIZE);
  // Two 32-bit factors, so the product always fits in 64 bits.
  const uint64_t size = (uint64_t)fs_be32(b, HFSP_BLOCK_SIZE) * fs_be32(b, HFSP_TOTAL_BLOCKS);
  // The second comparison below also refuses sizes under 1024, because size - 1024 then wraps to a
  // huge number. For a valid case, 25600 blocks of 4096 are 104857600 bytes, and a copy found at
  // 105905152 puts the start at 1048576.
  if (backup != 0) {
    // The alternate header lies 1 KiB before the volume's end.
    if (size > part->part_offset + 2 * (uint64_t)disk->sector_size || size - 1024 > part->part_offset)
      return probe_result::no_match;
    part->part_offset -= size - 1024;
    part->found_superblock_offset = size - 1024;
  }
  part->part_size = size;
  set_HFSP_info(b, part);
  set_hfs_ids(part);
  if (disk_verbosity(disk) > 0)
    disk_info(disk, "part_size %lu\n", (unsigned long)part->part_size);
  return probe_result::match;
}

// The table's recover function takes no backup argument; this one fixes it at 0, so part_offset is
// read as the volume's start.
static probe_result recover_HFS_primary(disk_desc *disk, const unsigned char *mdb, part_desc *part)
{
  return recover_HFS(disk, mdb, part, 0);
}

static probe_result recover_HFSP_primary(disk_desc *disk, const unsigned char *vh, part_desc *part)
{
  return recover_HFSP(disk, vh, part, 0);
}

const fs_kind fs_kind_hfs = {
    .name = "HFS",
    .types = {{UP_HFS, "HFS"}},
    .magics = {{"BD", 2, HFS_SIGWORD}},
    .places = {HFS_SUPERBLOCK_OFFSET},
    .buffer_size = HFS_BUFFER_SIZE,
    .test = test_HFS,
    .read_label = set_HFS_info,
    .recover = recover_HFS_primary,
};

const fs_kind fs_kind_hfsp = {
    .name = "HFS+",
    .types = {{UP_HFSP, "HFS+"}, {UP_HFSX, "HFSX"}},
    .magics = {{"H+", 2, HFSP_SIGNATURE}, {"HX", 2, HFSP_SIGNATURE}},
    .places = {HFS_SUPERBLOCK_OFFSET},
    .buffer_size = HFSP_BUFFER_SIZE,
    .test = test_HFSP,
    .read_label = set_HFSP_info,
    .recover = recover_HFSP_primary,
};
