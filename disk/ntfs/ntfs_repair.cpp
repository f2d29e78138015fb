// Rebuilding an NTFS boot sector from the master file table, and comparing
// the MFT with its mirror.
#include "disk/ntfs/ntfs_repair.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/byte_write.h"
#include "disk/dir/dir_listing.h"
#include "disk/io/disk_log.h"
#include "disk/kinds/fs_checks.h"
#include "disk/io/io_redir.h"
#include "disk/ntfs/ntfs_dir.h"
#include "disk/ntfs/ntfs_layout.h"
#include "disk/ntfs/ntfs_record.h"
#include "disk/ntfs/ntfs_record_layout.h"
#include "disk/kinds/probe_util.h"
#include "platform/random.h"

namespace {

enum { MIRRORED_RECORDS = 4, SCAN_CHUNK = 1024 * 1024 };

const char *const system_names[MIRRORED_RECORDS] = {"$MFT", "$MFTMirr", "$LogFile", "$Volume"};

bool is_record_size(uint32_t size) { return size >= 256 && size <= 65536 && (size & (size - 1)) == 0; }

// A record copied, its fixups applied and parsed; false when it is no sound
// file record.
bool parse_record(const disk_desc *disk, const unsigned char *bytes, uint32_t size, uint64_t number,
                  ntfs_undelete_record *out)
{
  std::vector<uint8_t> copy(bytes, bytes + size);
  return ntfs_apply_fixups(copy.data(), size) && ntfs_parse_record(disk, copy.data(), size, number, out);
}

bool record_is_named(const ntfs_undelete_record &record, const char *name)
{
  for (const ntfs_undelete_name &n : record.names) {
    if (n.name == name)
      return true;
  }
  return false;
}

// The first cluster of the record's unnamed $DATA, or -1.
int64_t first_data_lcn(const ntfs_undelete_record &record)
{
  const ntfs_undelete_data *data = ntfs_unnamed_data(record);
  if (data == nullptr || data->resident || !data->runlist_valid || data->runlist.empty() ||
      data->runlist.front().lcn < 0)
    return -1;
  return data->runlist.front().lcn;
}

// Clusters per record in the signed form of the boot sector: a count of
// clusters, or minus the size's power of two when a record is smaller.
uint8_t clusters_per(uint32_t bytes, uint32_t cluster)
{
  if (bytes >= cluster)
    return (uint8_t)(bytes / cluster);
  int shift = 0;
  while ((1U << shift) < bytes)
    shift++;
  return (uint8_t)(-shift);
}

bool read_exact(disk_desc *disk, void *buffer, uint64_t size, uint64_t offset)
{
  return disk->pread(disk, buffer, (unsigned int)size, offset) == (int)size;
}

}  // namespace

int read_mft_info(disk_desc *disk, const part_desc *part, ntfs_mft_info *info)
{
  const uint32_t ss = disk_sector_size(disk);
  const uint64_t sectors = part->part_size / ss;
  std::vector<unsigned char> chunk(SCAN_CHUNK + 65536);
  const uint64_t per_chunk = SCAN_CHUNK / ss;
  for (uint64_t s = 0; s < sectors; s += per_chunk) {
    const uint64_t n = sectors - s < per_chunk ? sectors - s : per_chunk;
    // Read a little past the chunk so a record at its end is whole.
    memset(chunk.data(), 0, chunk.size());
    const uint64_t left = (sectors - s) * ss;
    const uint64_t want = left < chunk.size() ? left : chunk.size();
    if (disk->pread(disk, chunk.data(), (unsigned int)want, part->part_offset + s * ss) <= 0)
      continue;
    for (uint64_t i = 0; i < n; i++) {
      const unsigned char *at = chunk.data() + i * ss;
      if (memcmp(at + NTFS_RECORD_MAGIC, "FILE", 4) != 0)
        continue;
      const uint32_t rs = fs_le32(fs_view(at, NTFS_RECORD_HEADER_BYTES), NTFS_RECORD_BYTES_ALLOCATED);
      if (!is_record_size(rs) || i * ss + 2 * (uint64_t)rs > chunk.size())
        continue;
      ntfs_undelete_record mft, mirr;
      if (!parse_record(disk, at, rs, 0, &mft) || !record_is_named(mft, "$MFT") ||
          !parse_record(disk, at + rs, rs, 1, &mirr) || !record_is_named(mirr, "$MFTMirr"))
        continue;
      const int64_t mft_lcn = first_data_lcn(mft);
      const int64_t mirr_lcn = first_data_lcn(mirr);
      const uint64_t sector = s + i;
      if (disk_verbosity(disk) > 0)
        disk_info(disk, "mft at %lu, seq=%u, main=%u res=%d\n", (unsigned long)sector, mft.sequence, 0U, 0);
      if (mft_lcn <= 0 || mirr_lcn <= 0)
        continue;
      // The record sits at the MFT's first cluster or at the mirror's.
      for (uint32_t spc = 1; spc <= 128; spc *= 2) {
        if ((uint64_t)mft_lcn * spc != sector && (uint64_t)mirr_lcn * spc != sector)
          continue;
        info->sectors_per_cluster = spc;
        info->mft_record_size = rs;
        info->mft_lcn = (uint64_t)mft_lcn;
        info->mftmirr_lcn = (uint64_t)mirr_lcn;
        return 0;
      }
    }
  }
  disk_error(disk, "read_mft_info failed\n");
  return 1;
}

int ntfs_rebuild_boot_sector(disk_desc *disk, const part_desc *part, unsigned char *boot)
{
  const uint32_t ss = disk_sector_size(disk);
  ntfs_mft_info info;
  if (ss < 512 || part->part_size / ss < 16 || read_mft_info(disk, part, &info) != 0) {
    disk_error(disk, "Failed to rebuild NTFS boot sector.\n");
    return 1;
  }
  const uint32_t cluster = info.sectors_per_cluster * ss;
  // The index block size is in the root folder's INDEX_ROOT (record 5).
  const uint32_t rs = info.mft_record_size;
  std::vector<uint8_t> root(rs);
  const uint64_t root_offset = part->part_offset + info.mft_lcn * cluster + (uint64_t)NTFS_ROOT_RECORD * rs;
  info.index_block_size = 4096;
  if (!read_exact(disk, root.data(), rs, root_offset) || !ntfs_apply_fixups(root.data(), rs)) {
    disk_error(disk, "NTFS Can't read \"root directory\" in MFT\n");
  } else {
    const uint32_t attrs = fs_le16(fs_view(root.data(), rs), NTFS_RECORD_ATTRIBUTES);
    if (attrs < rs) {
      const long size = ntfs_get_attr(disk, root.data() + attrs, NTFS_AT_INDEX_ROOT, nullptr, root.data() + rs,
                                      nullptr);
      if (size > 0 && is_record_size((uint32_t)size))
        info.index_block_size = (uint32_t)size;
    }
  }
  disk_info(disk, "ntfs_find_mft: sectors_per_cluster %u\n", info.sectors_per_cluster);
  disk_info(disk, "ntfs_find_mft: mft_lcn             %lu\n", (unsigned long)info.mft_lcn);
  disk_info(disk, "ntfs_find_mft: mftmirr_lcn         %lu\n", (unsigned long)info.mftmirr_lcn);
  disk_info(disk, "ntfs_find_mft: mft_record_size     %u\n", info.mft_record_size);
  disk_info(disk, "ntfs_find_mft: index_block_size    %u\n", info.index_block_size);
  // The volume ends one sector before the partition does: the backup boot sector.
  const uint64_t total = part->part_size / ss - 1;
  memset(boot, 0, ss);
  boot[NTFS_BOOT_JUMP] = 0xEB;
  boot[NTFS_BOOT_JUMP + 1] = 0x52;
  boot[NTFS_BOOT_JUMP + 2] = 0x90;
  memcpy(boot + NTFS_BOOT_OEM_ID, "NTFS    ", 8);
  put_le16(boot + NTFS_BOOT_BYTES_PER_SECTOR, ss);
  boot[NTFS_BOOT_SECTORS_PER_CLUSTER] = (unsigned char)info.sectors_per_cluster;
  boot[NTFS_BOOT_MEDIA] = 0xF8;
  put_le16(boot + NTFS_BOOT_SECTORS_PER_TRACK, disk->chs_geometry.sectors_per_head);
  put_le16(boot + NTFS_BOOT_HEADS, disk->chs_geometry.heads_per_cylinder);
  put_le32(boot + NTFS_BOOT_HIDDEN_SECTORS, part->part_offset / ss);
  put_le32(boot + NTFS_BOOT_DRIVE, 0x00800080);
  put_le64(boot + NTFS_BOOT_TOTAL_SECTORS, total);
  put_le64(boot + NTFS_BOOT_MFT_LCN, info.mft_lcn);
  put_le64(boot + NTFS_BOOT_MFTMIRR_LCN, info.mftmirr_lcn);
  boot[NTFS_BOOT_CLUSTERS_PER_MFT_RECORD] = clusters_per(info.mft_record_size, cluster);
  boot[NTFS_BOOT_CLUSTERS_PER_INDEX_RECORD] = clusters_per(info.index_block_size, cluster);
  platform_random_bytes(boot + NTFS_BOOT_SERIAL, 8);
  put_le16(boot + NTFS_BOOT_MARKER, 0xAA55);
  part_desc copy = *part;
  disk_desc quiet = disk_quiet_view(disk);
  const bool valid = test_NTFS(&quiet, boot, &copy) == 0 && ntfs_mft_record_size(boot) == rs;
  if (!valid || (info.mftmirr_lcn + 1) * info.sectors_per_cluster > total) {
    disk_error(disk, "NTFS Bad extrapolation.\n");
    return 1;
  }
  return 0;
}

int ntfs_write_boot_sector(disk_desc *disk, const part_desc *part, const unsigned char *boot)
{
  const uint32_t ss = disk_sector_size(disk);
  if (disk->pwrite(disk, boot, ss, part->part_offset) != (int)ss) {
    disk_error(disk, "Write error: Can't write new NTFS boot sector\n");
    return 1;
  }
  const uint64_t total = fs_le64(fs_view(boot, 512), NTFS_BOOT_TOTAL_SECTORS);
  int res = 0;
  if (disk->pwrite(disk, boot, ss, part->part_offset + total * ss) != (int)ss) {
    disk_error(disk, "Write error: Can't write new NTFS backup boot sector\n");
    res = 1;
  }
  if (disk->sync != nullptr)
    disk->sync(disk);
  return res;
}

// Mounts the volume with `bytes` in place of [offset, offset + size) of the
// partition, logs its root directory and answers how many entries it holds
// (0 when it can't be mounted). Nothing is written.
static unsigned int list_root_redirected(disk_desc *disk, const part_desc *part, uint64_t offset,
                                         const unsigned char *bytes, unsigned int size)
{
  if (bytes != nullptr && io_redir_add_redir(disk, part->part_offset + offset, size, bytes) != 0)
    return 0;
  part_desc sound = *part;
  sound.errcode = 0;
  unsigned int count = 0;
  dir_context context;
  memset(&context, 0, sizeof context);
  if (ntfs_dir_init(disk, &sound, &context) == DIR_PART_OK) {
    if (context.get_dir != nullptr) {
      file_entry *list = context.get_dir(disk, &sound, &context, context.root_inode);
      log_dir_listing(disk, &context, list);
      count = file_list_free(list);
    }
    context.close(&context);
  }
  if (bytes != nullptr)
    io_redir_del_redir(disk, part->part_offset + offset);
  return count;
}

int rebuild_NTFS_BS(disk_desc *disk, part_desc *part, const char *action)
{
  const uint32_t ss = disk_sector_size(disk);
  std::vector<unsigned char> boot(ss > 512 ? ss : 512), current(ss > 512 ? ss : 512);
  if (ntfs_rebuild_boot_sector(disk, part, boot.data()) != 0)
    return 1;
  disk_info(disk, "Potential partition:\n");
  if (disk->pread(disk, current.data(), ss, part->part_offset) != (int)ss)
    memset(current.data(), 0, current.size());
  if (memcmp(boot.data(), current.data(), ss) == 0)
    disk_info(disk, "Extrapolated boot sector and current boot sector are identical.\n");
  else
    disk_info(disk, "Extrapolated boot sector and current boot sector are different.\n");
  if (action == nullptr)
    return 0;
  if (strcmp(action, "dump") == 0) {
    disk_dump_hex_pair(disk, boot.data(), current.data(), ss);
    return 0;
  }
  if (strcmp(action, "list") == 0) {
    list_root_redirected(disk, part, 0, boot.data(), ss);
    return 0;
  }
  if (strcmp(action, "write") == 0)
    return ntfs_write_boot_sector(disk, part, boot.data());
  return 1;
}

// How many of the mirrored records a copy holds soundly, under their own names.
static unsigned int sound_records(const disk_desc *disk, const std::vector<unsigned char> &copy, uint32_t rs)
{
  unsigned int sound = 0;
  for (unsigned int i = 0; i < MIRRORED_RECORDS; i++) {
    ntfs_undelete_record record;
    if (parse_record(disk, copy.data() + (size_t)i * rs, rs, i, &record) && record_is_named(record, system_names[i]))
      sound++;
  }
  return sound;
}

int repair_MFT(disk_desc *disk, part_desc *part)
{
  unsigned char boot[NTFS_BUFFER_SIZE];
  part_desc copy = *part;
  if (!fs_read(disk, boot, sizeof(boot), part->part_offset) || test_NTFS(disk, boot, &copy) != 0) {
    disk_error(disk, "Boot sector not valid, can't repair MFT.\n");
    return MFT_CHECK_NO_BOOT;
  }
  const uint32_t rs = ntfs_mft_record_size(boot);
  if (rs == 0) {
    disk_error(disk, "Invalid NTFS MFT size.\n");
    return MFT_CHECK_NO_BOOT;
  }
  const fs_bytes b = fs_view(boot, sizeof(boot));
  const uint64_t cluster = (uint64_t)fs_le16(b, NTFS_BOOT_BYTES_PER_SECTOR) * fs_u8(b, NTFS_BOOT_SECTORS_PER_CLUSTER);
  const uint64_t mft_lcn = fs_le64(b, NTFS_BOOT_MFT_LCN);
  const uint64_t mirr_lcn = fs_le64(b, NTFS_BOOT_MFTMIRR_LCN);
  uint64_t mft_offset = 0, mirr_offset = 0;
  const uint64_t size = (uint64_t)MIRRORED_RECORDS * rs;
  if (__builtin_mul_overflow(mft_lcn, cluster, &mft_offset) ||
      __builtin_mul_overflow(mirr_lcn, cluster, &mirr_offset) || mft_offset + size > part->part_size ||
      mirr_offset + size > part->part_size) {
    disk_error(disk, "Invalid NTFS MFT size.\n");
    return MFT_CHECK_NO_BOOT;
  }
  std::vector<unsigned char> mft(size), mirror(size);
  if (!read_exact(disk, mft.data(), size, part->part_offset + mft_offset)) {
    disk_error(disk, "Can't read NTFS MFT.\n");
    return MFT_CHECK_NO_BOOT;
  }
  if (!read_exact(disk, mirror.data(), size, part->part_offset + mirr_offset)) {
    disk_error(disk, "Can't read NTFS MFT mirror.\n");
    return MFT_CHECK_NO_BOOT;
  }
  if (mft == mirror) {
    disk_info(disk, "MFT and MFT mirror matches perfectly.\n");
    return MFT_CHECK_MATCH;
  }
  // Each copy is judged by what the volume shows through it: the other
  // copy's place gets the same bytes, so the mount sees no mismatch.
  disk_info(disk, "NTFS listing using MFT:\n");
  const bool mft_lists = list_root_redirected(disk, part, mirr_offset, mft.data(), (unsigned int)size) > 2;
  disk_info(disk, "NTFS listing using MFT mirror:\n");
  const bool mirror_lists = list_root_redirected(disk, part, mft_offset, mirror.data(), (unsigned int)size) > 2;
  if (disk_verbosity(disk) > 0)
    disk_info(disk, "NTFS MFT: %u sound records, MFT mirror: %u\n", sound_records(disk, mft, rs),
              sound_records(disk, mirror, rs));
  if (mft_lists && mirror_lists) {
    disk_info(disk, "Both MFT seems ok but they don't match, use chkdsk.\n");
    return MFT_CHECK_BOTH_OK;
  }
  if (mft_lists) {
    disk_info(disk, "Don't fix MFT mirror.\n");
    return MFT_CHECK_MIRROR_BAD;
  }
  if (mirror_lists) {
    disk_info(disk, "Don't fix MFT.\n");
    return MFT_CHECK_MFT_BAD;
  }
  disk_info(disk, "MFT and MFT mirror are bad. Failed to repair them.\n");
  return MFT_CHECK_BOTH_BAD;
}
