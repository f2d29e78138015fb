// Recognition of file systems and volume managers by their boot sectors and
// superblocks. Per kind:
//   test_X    looks at a buffer already read; a match when it holds that
//             kind's superblock (the partition's upart_type is then set);
//             test_FAT and test_NTFS, which are no kind's test, answer 0 for
//             it and 1 otherwise;
//   recover_X builds a partition around a superblock found anywhere on the
//             disk (offset, size, ids, GUIDs, label, text);
//   check_X   reads a known partition's superblock and tests it.
// A kind's test, recover and check steps answer a probe_result: one that
// reads more than it was given tells a read error from a superblock that is
// not there, and whoever asks passes a read error on as the check's own.
// Every step takes the disk first, then the buffer it looks at (if any), then
// the partition it fills.
// A known partition is checked through the kind's entry in fs_kinds[]
// (fs_kind.h). Only the steps other files call are declared here; a kind's
// record reaches the rest, which stay in its probe file.
// A buffer given to a test or recover step must hold at least the kind's
// *_BUFFER_SIZE bytes below; nothing past that is ever read.
#pragma once
#include <cstdint>

#include "disk/io/disk_desc.h"
#include "disk/tables/part_desc.h"
#include "disk/kinds/probe_util.h"

enum {
  FAT_BUFFER_SIZE = 512,
  NTFS_BUFFER_SIZE = 512,
  EXT2_BUFFER_SIZE = 1024,
  BEFS_BUFFER_SIZE = 512,
  CRAMFS_BUFFER_SIZE = 512,
  EXFAT_BUFFER_SIZE = 512,
  FATX_BUFFER_SIZE = 4096,
  BSD_BUFFER_SIZE = 512,
  HFS_BUFFER_SIZE = 512,
  HFSP_BUFFER_SIZE = 512,
  HPFS_BUFFER_SIZE = 512,
  JFS_BUFFER_SIZE = 512,
  SWAP_BUFFER_SIZE = 4096,
  LUKS_BUFFER_SIZE = 512,
  LVM_BUFFER_SIZE = 1024,
  LVM2_BUFFER_SIZE = 512,
  MD_BUFFER_SIZE = 4096,
  NETWARE_BUFFER_SIZE = 512,
  OS2MB_BUFFER_SIZE = 512,
  RFS_BUFFER_SIZE = 4608,
  SUN_BUFFER_SIZE = 512,
  SYSV4_BUFFER_SIZE = 512,
  UFS_BUFFER_SIZE = 1536,
  XFS_BUFFER_SIZE = 512,
};

// Where each check reads, from the partition start.
enum {
  EXT2_SUPERBLOCK_OFFSET = 1024,
  HFS_SUPERBLOCK_OFFSET = 1024,
  JFS_SUPERBLOCK_OFFSET = 32768,
  RFS_SUPERBLOCK_OFFSET = 65536,
  UFS_SUPERBLOCK_OFFSET = 8192,
};

// ---- FAT ----
int test_FAT(disk_desc *disk, const unsigned char *boot, part_desc *part);
probe_result check_FAT(disk_desc *disk, part_desc *part);
probe_result recover_FAT(disk_desc *disk, const unsigned char *boot, part_desc *part, int backup);
int set_FAT_info(disk_desc *disk, const unsigned char *boot, part_desc *part);
void fat32_set_part_name(disk_desc *disk, part_desc *part, const unsigned char *boot);
// 0 when both FATs hold the same bytes over their first sectors, 1 otherwise.
int comp_FAT(disk_desc *disk, const part_desc *part, uint64_t fat_sectors, uint64_t reserved);
unsigned int fat_boot_sector_size(const unsigned char *boot);
unsigned int fat_boot_dir_entries(const unsigned char *boot);
unsigned int fat_boot_sectors(const unsigned char *boot);
// Sectors per FAT and total sectors, from the 32-bit fields when the 16-bit ones are 0.
uint64_t fat_boot_fat_length(const unsigned char *boot);
uint64_t fat_boot_total_sectors(const unsigned char *boot);

// ---- NTFS ----
int test_NTFS(disk_desc *disk, const unsigned char *boot, part_desc *part);
probe_result check_NTFS(disk_desc *disk, part_desc *part);
probe_result recover_NTFS(disk_desc *disk, const unsigned char *boot, part_desc *part, int backup);
int set_NTFS_info(disk_desc *disk, const unsigned char *boot, part_desc *part);
// Looks through the first four MFT records for an attribute of this type;
// with 0x60 (volume name) the label is filled. Answers what ntfs_get_attr answers.
long ntfs_get_volume_name(const unsigned char *boot, disk_desc *disk, part_desc *part, unsigned int attr_type);
// Walks the attributes of one MFT record, from `attr` to `end`. Answers 0 when
// the wanted attribute is absent; 0x60: 1 and the label set; 0x30: 1 when the
// file name equals `file_name`; 0x90: the index block size; 0x80
// (non-resident): the first cluster of its first run.
long ntfs_get_attr(const disk_desc *disk, const unsigned char *attr, unsigned int attr_type, part_desc *part,
                   const unsigned char *end, const char *file_name);
// MFT record size in bytes from a boot sector, 0 when the fields give none
// that a volume can have (a power of two from 256 to 65536).
uint32_t ntfs_mft_record_size(const unsigned char *boot);
// Replaces an MFT or index record size larger than any volume's (64 KiB)
// by the usual one (1 KiB, 4 KiB); answers whether it replaced any.
// libntfs-3g takes sizes up to 2 GiB and allocates records that large.
bool ntfs_repair_record_sizes(unsigned char *boot);
unsigned int ntfs_boot_sector_size(const unsigned char *boot);

// ---- ext2/3/4 ----
// A superblock with its magic and sane counts, no larger than the partition.
probe_result test_EXT2(const disk_desc *disk, const unsigned char *sb, part_desc *part);
probe_result recover_EXT2(disk_desc *disk, const unsigned char *sb, part_desc *part);
// The block group a superblock of EXT2_BUFFER_SIZE bytes lies in: 0 for the primary, else a backup's.
unsigned int ext2_block_group(const unsigned char *sb);

// ---- the other kinds ----
probe_result test_BeFS(const disk_desc *disk, const unsigned char *sb, part_desc *part);
probe_result recover_BeFS(disk_desc *disk, const unsigned char *sb, part_desc *part);

probe_result recover_cramfs(disk_desc *disk, const unsigned char *sb, part_desc *part);

probe_result recover_EXFAT(disk_desc *disk, const unsigned char *boot, part_desc *part);
// log2 of the sector size a boot sector of EXFAT_BUFFER_SIZE bytes gives, unchecked.
unsigned int exfat_sector_shift(const unsigned char *boot);

probe_result recover_FATX(disk_desc *disk, const unsigned char *sb, part_desc *part);

// BSD disklabel; max_slots is 8 (FreeBSD kind) or 16 (OpenBSD kind).
probe_result test_BSD(const disk_desc *disk, const unsigned char *label, part_desc *part, unsigned int max_slots);
probe_result check_BSD(disk_desc *disk, part_desc *part, unsigned int max_slots);
probe_result recover_BSD(disk_desc *disk, const unsigned char *label, part_desc *part);

probe_result test_HFS(const disk_desc *disk, const unsigned char *mdb, part_desc *part);
probe_result recover_HFS(disk_desc *disk, const unsigned char *mdb, part_desc *part, int backup);

probe_result test_HFSP(const disk_desc *disk, const unsigned char *vh, part_desc *part);
probe_result recover_HFSP(disk_desc *disk, const unsigned char *vh, part_desc *part, int backup);

probe_result recover_HPFS(disk_desc *disk, const unsigned char *boot, part_desc *part);

probe_result recover_JFS(disk_desc *disk, const unsigned char *sb, part_desc *part);

probe_result test_Linux_SWAP(const disk_desc *disk, const unsigned char *page, part_desc *part);
probe_result recover_Linux_SWAP(disk_desc *disk, const unsigned char *page, part_desc *part);

probe_result recover_LUKS(disk_desc *disk, const unsigned char *sb, part_desc *part);

probe_result test_LVM(const disk_desc *disk, const unsigned char *sb, part_desc *part);
probe_result recover_LVM(disk_desc *disk, const unsigned char *sb, part_desc *part);

probe_result test_LVM2(const disk_desc *disk, const unsigned char *sb, part_desc *part);
probe_result recover_LVM2(disk_desc *disk, const unsigned char *sb, part_desc *part);

// md RAID superblock, little-endian (test_MD) or big-endian (test_MD_be):
// version 0.90 (UP_MD) or 1.x (UP_MD1).
probe_result test_MD(const disk_desc *disk, const unsigned char *sb, part_desc *part);
probe_result test_MD_be(const disk_desc *disk, const unsigned char *sb, part_desc *part);
probe_result check_MD(disk_desc *disk, part_desc *part);
// Fills size, ids and text from a superblock that test_MD or test_MD_be accepted.
probe_result recover_MD(disk_desc *disk, const unsigned char *sb, part_desc *part);
// The version 1.x superblock's own offset from the member start, in 512-byte
// sectors (u64 at 144, in the superblock's byte order); 0 for other buffers.
uint64_t md_super_offset(const unsigned char *sb);
// Sector (512 bytes) of the version 0.90 superblock of a member of this many
// sectors, and of the version 1.0 superblock; 0 when the member is too small
// to hold one there.
uint64_t md_090_sector(uint64_t sectors);
uint64_t md_10_sector(uint64_t sectors);

probe_result recover_netware(disk_desc *disk, const unsigned char *sb, part_desc *part);

probe_result recover_OS2MB(disk_desc *disk, const unsigned char *boot, part_desc *part);

// ReiserFS 3.5, 3.6, 3.x (non-standard journal) and Reiser4.
probe_result test_rfs(const disk_desc *disk, const unsigned char *sb, part_desc *part);
probe_result recover_rfs(disk_desc *disk, const unsigned char *sb, part_desc *part);

// Solaris x86 label.
probe_result recover_sun_i386(disk_desc *disk, const unsigned char *label, part_desc *part);

probe_result test_sysv4(const disk_desc *disk, const unsigned char *sb, part_desc *part);
probe_result recover_sysv4(disk_desc *disk, const unsigned char *sb, part_desc *part);

probe_result test_ufs(const disk_desc *disk, const unsigned char *sb, part_desc *part);
probe_result recover_ufs(disk_desc *disk, const unsigned char *sb, part_desc *part);

probe_result recover_xfs(disk_desc *disk, const unsigned char *sb, part_desc *part);
