// What the NTFS reader's sources share: the device record libntfs-3g reads
// through, and the reader's record of one mounted partition.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "disk/io/disk_desc.h"
#include "disk/ntfs/ntfs3g.h"
#include "disk/ntfs/ntfs_dir.h"
#include "disk/ntfs/ntfs_record.h"
#include "disk/ntfs/ntfs_stand_in.h"
#include "disk/tables/part_desc.h"

// The device's private record. While `repair` is set, every read that covers
// bytes 0 to 511 of the partition sees `boot` there instead of the disk's
// bytes: the tolerant check's repaired copy, kept in memory only.
struct ntfs_device_disk_private {
  disk_desc *disk;
  const part_desc *part;
  uint64_t position;
  bool repair;
  unsigned char boot[NTFS_BOOT_SECTOR_SIZE];
  ntfs_stand_in stand_in;
};

extern struct ntfs_device_operations ntfs_device_disk_io_ops;

// Reads `count` bytes at `offset` from the partition start; false when the
// disk gave fewer (it zero-fills what it could not read). The repaired boot
// sector replaces the disk's first bytes.
bool ntfs_device_read(ntfs_device_disk_private *priv, void *buffer, s64 count, s64 offset);

// A folder met while building parent paths, kept for the other files of the scan.
struct ntfs_parent_info {
  bool readable;
  uint16_t sequence;
  uint16_t flags;
  bool directory;
  std::vector<ntfs_undelete_name> names;
};

struct ntfs_reader {
  ntfs_volume *volume;
  ntfs_device_disk_private *device;
  // One window of the cluster bitmap: 4096 clusters from `bitmap_first`.
  bool bitmap_loaded;
  int64_t bitmap_first;
  uint8_t bitmap[512];
  std::unordered_map<uint64_t, ntfs_parent_info> parents;
};

// Reads and parses MFT record `number` (fixups applied): false when it
// cannot be read or is no file record.
bool ntfs_read_record(ntfs_reader *reader, uint64_t number, ntfs_undelete_record *record);
// 1 when the cluster is in use, 0 when free, -1 when the bitmap can't tell.
int ntfs_cluster_in_use(ntfs_reader *reader, int64_t cluster);
// 0 to 100 for the unnamed stream, -1 when the record has no usable data.
int ntfs_recoverable_percent(ntfs_reader *reader, const ntfs_undelete_record &record);
// The folder path of one of the record's names, built by climbing its
// parents; false when not even the first parent could be named.
bool ntfs_parent_path(ntfs_reader *reader, const ntfs_undelete_name &name, std::string *path);
