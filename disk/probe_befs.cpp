// BeOS file system superblocks.
#include "disk/fs_checks.h"
#include "disk/log.h"
#include "disk/probe_util.h"

int test_BeFS(const unsigned char *sb, part_desc *part, const disk_desc *disk, int verbose, int dump)
{
  const fs_bytes b = fs_view(sb, BEFS_BUFFER_SIZE);
  if (fs_le32(b, 32) != 0x42465331 || fs_le32(b, 68) != 0xDD121031 || fs_le32(b, 112) != 0x15B6830E)
    return 1;
  part->upart_type = UP_BEOS;
  if (verbose > 0) {
    fs_log_at(disk, part, "\nBeFS magic value at %u/%u/%u\n");
    dump_hex(sb, BEFS_BUFFER_SIZE);
  }
  (void)dump;
  // Blocks of 512 bytes to 64 KiB; any other shift is a forged or foreign field.
  const uint32_t shift = fs_le32(b, 44);
  // recover_BeFS shifts by this field after this test, so the limit of 16 also keeps its shifts
  // within 64 bits.
  if (shift < 9 || shift > 16)
    return 1;
  return 0;
}

int check_BeFS(disk_desc *disk, part_desc *part, int verbose)
{
  unsigned char sb[BEFS_BUFFER_SIZE];
  // The superblock lies 512 bytes into the partition, and the label is taken from its first 32
  // bytes.
  if (fs_check_at(disk, part, 512, sb, sizeof(sb), test_BeFS, verbose) != 0)
    return 1;
  part->info[0] = '\0';
  fs_set_label(part, fs_view(sb, sizeof(sb)), 0, 32);
  return 0;
}

int recover_BeFS(disk_desc *disk, const unsigned char *sb, part_desc *part, int verbose, int dump)
{
  if (test_BeFS(sb, part, disk, verbose, dump) != 0)
    return 1;
  const fs_bytes b = fs_view(sb, BEFS_BUFFER_SIZE);
  const uint32_t shift = fs_le32(b, 44);
  const uint64_t blocks = fs_le64(b, 48);
  // Refuses a block count whose size in bytes would not fit 64 bits: with a shift of 11 the
  // largest count let through is 2^53 - 1. An ordinary 1000000 blocks at shift 10 give 1024000000
  // bytes.
  if (blocks > (UINT64_MAX >> shift))
    return 1;
  part->part_size = blocks << shift;
  part->part_type_i386 = 0xEB;
  part->info[0] = '\0';
  fs_set_label(part, b, 0, 32);
  return 0;
}
