// The boot-sector check of an NTFS volume start-up in boot repair mode: the
// usual damaged values are replaced by working ones in memory, so a volume
// whose boot sector took a hit can still be mounted and listed.
// Values the installed libntfs-3g accepts are left alone, so a sound volume
// mounts the same in both modes; only record sizes no volume has, which the
// library would allocate, are mended although it takes them. The listing road's open (engine/tsk_open.cpp)
// mends the same fields by other rules, because it answers what The Sleuth
// Kit refuses, not what this library refuses: each follows its own library,
// so that a sound volume opens unchanged in both.
#include "base/byte_write.h"
#include "disk/ntfs/ntfs_dir.h"
#include "disk/io/disk_log.h"
#include "disk/ntfs/ntfs_layout.h"
#include "disk/kinds/probe_util.h"

namespace {

const char NTFS_OEM_ID[] = "NTFS    ";
// The largest cluster the library mounts (2 MiB: sectors-per-cluster codes
// 240 to 253 stand for 2^(256 - code) sectors).
const uint32_t NTFS_LARGEST_CLUSTER = 2u << 20;
const uint64_t NTFS_LARGEST_RECORD = 64u << 10;

bool sectors_per_cluster_valid(unsigned int code)
{
  return (code != 0 && code <= 128 && (code & (code - 1)) == 0) || (code >= 240 && code <= 253);
}

uint32_t sectors_per_cluster(unsigned int code)
{
  return code > 128 ? 1u << (256 - code) : code;
}

// Clusters per MFT or index record: a power of two up to 64 clusters, or
// 240 to 247, the stored form of 2^16 down to 2^9 bytes. The library takes
// codes down to 225 too, 2^31 bytes, and allocates a record that large for
// each open: sizes past 64 KiB, which no volume has, are repaired.
bool record_code_valid(unsigned int code, uint64_t cluster)
{
  if (code >= 240 && code <= 247)
    return true;
  return code != 0 && code <= 64 && (code & (code - 1)) == 0 && code * cluster <= NTFS_LARGEST_RECORD;
}

}  // namespace

int ntfs_boot_sector_is_ntfs_tolerant(const disk_desc *disk, unsigned char *boot)
{
  const fs_bytes b = fs_view(boot, NTFS_BOOT_SECTOR_SIZE);
  if (!fs_match(b, NTFS_BOOT_OEM_ID, NTFS_OEM_ID, 8)) {
    disk_error(disk, "NTFS signature is missing.\n");
    return 0;
  }
  const unsigned int bytes_per_sector = fs_le16(b, NTFS_BOOT_BYTES_PER_SECTOR);
  if (bytes_per_sector < 256 || bytes_per_sector > 4096)
    put_le16(boot + NTFS_BOOT_BYTES_PER_SECTOR, 512);
  if (!sectors_per_cluster_valid(fs_u8(b, NTFS_BOOT_SECTORS_PER_CLUSTER)))
    boot[NTFS_BOOT_SECTORS_PER_CLUSTER] = 8;
  const uint64_t cluster =
      (uint64_t)fs_le16(b, NTFS_BOOT_BYTES_PER_SECTOR) * sectors_per_cluster(fs_u8(b, NTFS_BOOT_SECTORS_PER_CLUSTER));
  if (cluster > NTFS_LARGEST_CLUSTER) {
    disk_error(disk, "Unexpected cluster size (%d).\n", (int)cluster);
    return 0;
  }
  if (fs_le16(b, NTFS_BOOT_RESERVED_SECTORS) != 0 || fs_le16(b, NTFS_BOOT_ROOT_ENTRIES) != 0 ||
      fs_le16(b, NTFS_BOOT_SECTORS16) != 0 || fs_le16(b, NTFS_BOOT_FAT_LENGTH) != 0 ||
      fs_le32(b, NTFS_BOOT_SECTORS32) != 0 || fs_u8(b, NTFS_BOOT_FAT_COUNT) != 0) {
    disk_error(disk, "Reserved fields aren't zero (%d, %d, %d, %d, %d, %d).\n", fs_le16(b, NTFS_BOOT_RESERVED_SECTORS),
               fs_le16(b, NTFS_BOOT_ROOT_ENTRIES), fs_le16(b, NTFS_BOOT_SECTORS16), fs_le16(b, NTFS_BOOT_FAT_LENGTH),
               (int)fs_le32(b, NTFS_BOOT_SECTORS32), fs_u8(b, NTFS_BOOT_FAT_COUNT));
    return 0;
  }
  if (!record_code_valid(fs_u8(b, NTFS_BOOT_CLUSTERS_PER_MFT_RECORD), cluster))
    boot[NTFS_BOOT_CLUSTERS_PER_MFT_RECORD] = 246;
  if (!record_code_valid(fs_u8(b, NTFS_BOOT_CLUSTERS_PER_INDEX_RECORD), cluster))
    boot[NTFS_BOOT_CLUSTERS_PER_INDEX_RECORD] = cluster <= NTFS_LARGEST_RECORD ? 1 : 244;
  if (fs_le16(b, NTFS_BOOT_MARKER) != 0xAA55)
    disk_log(disk, LOG_LEVEL_DEBUG, "Warning: Bootsector has invalid end of sector marker.\n");
  return 1;
}
