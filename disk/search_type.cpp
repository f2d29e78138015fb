#include "disk/search_type.h"

#include "disk/fs_checks.h"
#include "disk/log.h"
#include "disk/partition_internal.h"

typedef int (*recover_fn)(disk_desc *disk, const unsigned char *buffer, part_desc *part, int verbose, int dump);

static int recover_FAT_primary(disk_desc *d, const unsigned char *b, part_desc *p, int v, int dump)
{
  return recover_FAT(d, b, p, v, dump, 0);
}
static int recover_NTFS_primary(disk_desc *d, const unsigned char *b, part_desc *p, int v, int dump)
{
  return recover_NTFS(d, b, p, v, dump, 0);
}
static int recover_HFS_primary(disk_desc *d, const unsigned char *b, part_desc *p, int v, int dump)
{
  return recover_HFS(d, b, p, v, dump, 0);
}
static int recover_HFSP_primary(disk_desc *d, const unsigned char *b, part_desc *p, int v, int dump)
{
  return recover_HFSP(d, b, p, v, dump, 0);
}

// Reads `count` bytes `distance` bytes past the location; logs the probe.
static int probe_read(unsigned char *buffer, disk_desc *disk, const part_desc *part, int verbose,
                      const char *name, unsigned int count, uint64_t distance)
{
  if (verbose > 2)
    log_trace("%s lba=%lu\n", name, (unsigned long)(part->part_offset / disk_sector_size(disk)));
  return fs_read(disk, buffer, count, part->part_offset + distance) ? 0 : -1;
}

// The first recover step in `steps` (ending with null) that accepts the
// bytes at `at` inside the buffer.
static bool first_match(const recover_fn *steps, disk_desc *disk, const unsigned char *at, part_desc *part,
                        int verbose, int dump)
{
  for (int i = 0; steps[i] != nullptr; i++) {
    if (steps[i](disk, at, part, verbose, dump) == 0)
      return true;
  }
  return false;
}

// A version 1.x md superblock `distance` bytes past the location: the member
// starts super_offset sectors before the superblock.
static bool md1_member(disk_desc *disk, const unsigned char *buffer, part_desc *part, int verbose, int dump,
                       uint64_t distance)
{
  if (fs_le32({buffer, MD_BUFFER_SIZE}, 4) != 1)
    return false;
  if (test_MD(buffer, part, disk, verbose, dump) != 0 || recover_MD(disk, buffer, part, verbose, dump) != 0)
    return false;
  const uint64_t back = md_super_offset(buffer);
  const uint64_t superblock = part->part_offset + distance;
  if (back > superblock / 512)
    return false;
  part->part_offset = superblock - back * 512;
  return true;
}

int search_type_0(unsigned char *buffer, disk_desc *disk, part_desc *part, int verbose, int dump)
{
  static const recover_fn steps[] = {recover_Linux_SWAP, recover_LVM,  recover_FAT_primary, recover_EXFAT,
                                     recover_HPFS,       recover_OS2MB, recover_NTFS_primary, recover_netware,
                                     recover_xfs,        recover_FATX, recover_LUKS,        nullptr};
  if (probe_read(buffer, disk, part, verbose, "search_type_0", 4096, 0) != 0)
    return -1;
  if (first_match(steps, disk, buffer, part, verbose, dump))
    return 1;
  return md1_member(disk, buffer, part, verbose, dump, 0) ? 1 : 0;
}

int search_type_1(unsigned char *buffer, disk_desc *disk, part_desc *part, int verbose, int dump)
{
  static const recover_fn steps[] = {recover_BSD,  recover_BeFS,     recover_cramfs, recover_sysv4,
                                     recover_LVM2, recover_sun_i386, nullptr};
  if (probe_read(buffer, disk, part, verbose, "search_type_1", 4096, 0) != 0)
    return -1;
  return first_match(steps, disk, buffer + 512, part, verbose, dump) ? 1 : 0;
}

// The superblock read here lies 1 KiB past the location. recover_EXT2 places
// a backup copy (group above 0) from where the copy itself lies, so it is
// given that place; a primary one leaves the location as the start.
static int recover_EXT2_past_boot_block(disk_desc *d, const unsigned char *b, part_desc *p, int v, int dump)
{
  p->part_offset += 1024;
  const int result = recover_EXT2(d, b, p, v, dump);
  if (result != 0 || p->found_superblock_offset == 0)
    p->part_offset -= 1024;
  return result;
}

int search_type_2(unsigned char *buffer, disk_desc *disk, part_desc *part, int verbose, int dump)
{
  static const recover_fn steps[] = {recover_EXT2_past_boot_block, recover_HFS_primary, recover_HFSP_primary,
                                     nullptr};
  if (probe_read(buffer, disk, part, verbose, "search_type_2", 1024, 1024) != 0)
    return -1;
  return first_match(steps, disk, buffer, part, verbose, dump) ? 1 : 0;
}

int search_type_8(unsigned char *buffer, disk_desc *disk, part_desc *part, int verbose, int dump)
{
  if (probe_read(buffer, disk, part, verbose, "search_type_8", 4096, 4096) != 0)
    return -1;
  return md1_member(disk, buffer, part, verbose, dump, 4096) ? 1 : 0;
}

int search_type_16(unsigned char *buffer, disk_desc *disk, part_desc *part, int verbose, int dump)
{
  if (probe_read(buffer, disk, part, verbose, "search_type_16", 1536, 8192) != 0)
    return -1;
  return recover_ufs(disk, buffer, part, verbose, dump) == 0 ? 1 : 0;
}

int search_type_64(unsigned char *buffer, disk_desc *disk, part_desc *part, int verbose, int dump)
{
  if (probe_read(buffer, disk, part, verbose, "search_type_64", 1536, 32256) != 0)
    return -1;
  return recover_JFS(disk, buffer + 512, part, verbose, dump) == 0 ? 1 : 0;
}

int search_type_128(unsigned char *buffer, disk_desc *disk, part_desc *part, int verbose, int dump)
{
  static const recover_fn steps[] = {recover_rfs, recover_ufs, nullptr};
  if (probe_read(buffer, disk, part, verbose, "search_type_128", 5632, 64512) != 0)
    return -1;
  return first_match(steps, disk, buffer + 1024, part, verbose, dump) ? 1 : 0;
}
