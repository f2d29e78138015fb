// Repairs of an NTFS volume: a boot sector rebuilt from the master file
// table, and the comparison of the MFT with its mirror (which writes
// nothing). Writes go only to the disk handed in, opened for writing.
#pragma once
#include <cstdint>

#include "disk/io/disk_desc.h"
#include "disk/tables/part_desc.h"

// What the scan of the volume found about its MFT.
struct ntfs_mft_info {
  uint32_t sectors_per_cluster;
  uint32_t mft_record_size;
  uint32_t index_block_size;
  uint64_t mft_lcn;
  uint64_t mftmirr_lcn;
};

// Scans the volume for the records of $MFT and $MFTMirr and derives the
// cluster size and both tables' clusters. 0, or 1 when they can't be found.
int read_mft_info(disk_desc *disk, const part_desc *part, ntfs_mft_info *info);
// Works out a boot sector (one sector): 0, or 1.
int ntfs_rebuild_boot_sector(disk_desc *disk, const part_desc *part, unsigned char *boot);
// Writes the boot sector and its backup in the partition's last sector. 0, or 1.
int ntfs_write_boot_sector(disk_desc *disk, const part_desc *part, const unsigned char *boot);
// Rebuilds and logs the new boot sector beside the current one, then does
// `action`: "dump", "write" or nothing (null). 0, or 1.
int rebuild_NTFS_BS(disk_desc *disk, part_desc *part, const char *action);

enum mft_check_result {
  MFT_CHECK_NO_BOOT = -1,     // no valid boot sector, or the tables can't be read
  MFT_CHECK_MATCH = 0,        // the mirror equals the MFT's first records
  MFT_CHECK_MIRROR_BAD = 1,   // the MFT holds sound records, its mirror does not
  MFT_CHECK_MFT_BAD = 2,      // the mirror holds sound records, the MFT does not
  MFT_CHECK_BOTH_OK = 3,      // both sound but different
  MFT_CHECK_BOTH_BAD = 4,
};
// Compares the records the mirror keeps with the MFT's and tells which copy
// holds the sound records. Writes nothing.
int repair_MFT(disk_desc *disk, part_desc *part);
