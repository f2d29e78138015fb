// Rebuilding a FAT boot sector from what is left of the volume: the two FAT
// copies give the reserved sectors and the FAT length, the sub-directory
// clusters (a "." entry, then a ".." entry) give the cluster size and where
// cluster 2 lies, and for FAT32 the first-level directories lead back to
// the root cluster.
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "base/byte_write.h"
#include "disk/fat/fat_dir.h"
#include "disk/io/disk_log.h"
#include "disk/fat/fat_layout.h"
#include "disk/fat/fat_repair.h"
#include "disk/kinds/fs_checks.h"
#include "disk/io/io_redir.h"
#include "disk/kinds/probe_util.h"
#include "platform/random.h"

namespace {

// SCAN_CHUNK counts bytes and MAX_SAMPLES directories, while ROOT_SEARCH_CLUSTERS is a cluster
// number the root search stops short of.
enum { SCAN_CHUNK = 1024 * 1024, MAX_SAMPLES = 64, ROOT_SEARCH_CLUSTERS = 65536, DEFAULT_DIR_ENTRIES = 512 };

// A sub-directory cluster found on the disk: its sector from the partition
// start, its own cluster and its parent's (0 for the root).
struct dir_sample {
  // Together the sector and the cluster number give one equation for the layout: sector = start of
  // cluster 2 + (cluster - 2) * cluster size. Two samples that agree are enough to settle it.
  uint64_t sector;
  uint32_t cluster;
  uint32_t parent;
};

// The FAT kind the first bytes of a FAT suggest: 12, 16, 32, or 0 for none.
int fat_start_kind(const unsigned char *p)
{
  // Entry 0 of a FAT repeats the media byte, 0xF0 or 0xF8 to 0xFF, and fills its other bits with
  // ones, so the next two bytes are 0xFF for all three kinds.
  if ((p[0] != 0xF0 && p[0] < 0xF8) || p[1] != 0xFF || p[2] != 0xFF)
    return 0;
  // FAT32 entries are 28 bits wide: entry 0 ends in 0x0F and entry 1 follows as FF FF FF xF. The
  // top four bits of entry 1 are masked because they are not part of its value. This test comes
  // first because it is the strictest.
  if (p[3] == 0x0F && p[4] == 0xFF && p[5] == 0xFF && p[6] == 0xFF && (p[7] & 0x0F) == 0x0F)
    return 32;
  // Entry 1 of a FAT16 ends in p[3]. Its two highest bits may be cleared as volume state flags, so
  // only the lower six have to be set.
  if ((p[3] & 0x3F) == 0x3F)
    return 16;
  // A FAT12 packs entries 0 and 1 into the first three bytes, which leaves nothing more to test.
  // This is the weakest match, and the cluster count can overrule it later.
  return 12;
}

// What the scan of the volume found.
struct fat_findings {
  int kind;  // 12, 16 or 32 from the FAT's first bytes
  uint8_t media;
  // Sectors from the partition start. Zero means not found, which can't clash with a real position
  // because the scan begins at sector 1.
  uint64_t first_fat, second_fat;
  std::vector<dir_sample> samples;
};

// Reads the volume in chunks and hands each sector to `visit` until it answers false.
template <typename Visit>
void scan_sectors(disk_desc *disk, const part_desc *part, uint64_t from, uint64_t to, Visit visit)
{
  const uint32_t ss = disk_sector_size(disk);
  std::vector<unsigned char> chunk(SCAN_CHUNK);
  // Sectors per chunk, 2048 for sectors of 512 bytes. The division expects a sector size that
  // divides SCAN_CHUNK.
  const uint64_t per_chunk = SCAN_CHUNK / ss;
  for (uint64_t s = from; s < to; s += per_chunk) {
    const uint64_t n = to - s < per_chunk ? to - s : per_chunk;
    // A chunk that can't be read is handed on as zeros, so one bad area doesn't end the scan. A
    // zeroed sector looks like neither the start of a FAT nor a directory.
    if (disk->pread(disk, chunk.data(), (unsigned int)(n * ss), part->part_offset + s * ss) <= 0)
      memset(chunk.data(), 0, chunk.size());
    for (uint64_t i = 0; i < n; i++) {
      // The pointer given to the visitor lies in the shared chunk buffer and holds only during the
      // call. What has to outlive it must be copied, as fat_find_info does with the first FAT
      // sector.
      if (!visit(s + i, chunk.data() + i * ss))
        return;
    }
  }
}

// Makes two passes: the first finds both FAT copies, the second collects sub-directory clusters
// behind them. It fails without a second copy, because the distance between the copies is the only
// source of the FAT length. Finding no samples is no failure, as the caller then estimates the
// cluster size.
bool fat_find_info(disk_desc *disk, const part_desc *part, fat_findings *f)
{
  const int verbose = disk_verbosity(disk);
  const uint32_t ss = disk_sector_size(disk);
  const uint64_t sectors = part->part_size / ss;
  std::vector<unsigned char> first(ss);
  f->kind = 0;
  f->first_fat = f->second_fat = 0;
  // Sector 0 is left out because it is the place of the boot sector itself.
  scan_sectors(disk, part, 1, sectors, [&](uint64_t s, const unsigned char *sector) {
    if (f->kind == 0) {
      f->kind = fat_start_kind(sector);
      if (f->kind != 0) {
        f->first_fat = s;
        f->media = sector[0];
        memcpy(first.data(), sector, ss);
        if (verbose > 0)
          disk_info(disk, "fat_find_fat_start FAT%u at %lu:%lu\n", (unsigned int)f->kind, (unsigned long)s, 0UL);
      }
      return true;
    }
    // The copies of a FAT are equal, so the next sector that matches the whole first one is taken
    // as the start of the second copy. With copies at sectors 32 and 1032, the FAT is 1000 sectors
    // long.
    if (memcmp(sector, first.data(), ss) != 0)
      return true;
    f->second_fat = s;
    return false;
  });
  if (f->second_fat == 0)
    return false;
  disk_info(disk, "first_fat %lu, second_fat %lu\n", (unsigned long)f->first_fat, (unsigned long)f->second_fat);
  // The first sector after both copies: 32 + 2 * 1000 = 2032 in the same example. Directories
  // can't lie before it.
  const uint64_t fat_end = f->first_fat + 2 * (f->second_fat - f->first_fat);
  scan_sectors(disk, part, fat_end, sectors, [&](uint64_t s, const unsigned char *sector) {
    if (!fat_opens_subdirectory(sector, ss))
      return true;
    const uint32_t cluster = fat_entry_cluster32(sector);
    // Cluster numbers start at 2, and a smaller one would wrap in the subtraction of
    // find_sectors_per_cluster.
    if (cluster >= 2) {
      f->samples.push_back({s, cluster, fat_entry_cluster32(sector + FAT_DIR_ENTRY_SIZE)});
      if (verbose > 0)
        disk_info(disk, "sector %lu, cluster %lu\n", (unsigned long)s, (unsigned long)cluster);
    }
    // Enough samples for a vote end the scan early, which spares reading the rest of a large
    // volume.
    return f->samples.size() < MAX_SAMPLES;
  });
  return true;
}

// The smallest cluster size that keeps a FAT of this kind under its cluster limit.
uint32_t calcul_sectors_per_cluster(int kind, uint64_t sectors)
{
  const uint64_t limit = kind == 12 ? 4084 : kind == 16 ? 65524 : 0x0FFFFFF5;
  // Example for FAT16 with 1000000 sectors: 8 sectors per cluster give 125000 clusters, which is
  // too many; 16 give 62500, which fits, so 16 is returned.
  for (uint32_t spc = 1; spc <= 128; spc *= 2) {
    if (sectors / spc <= limit)
      return spc;
  }
  // Reached when even the largest cluster size leaves too many clusters.
  return 128;
}

// Picks the cluster size (and, with `data_start` unknown, where cluster 2
// lies) under which the most sub-directories fall on cluster boundaries.
bool find_sectors_per_cluster(const std::vector<dir_sample> &samples, uint64_t fat_end, bool data_start_known,
                              uint32_t *spc, uint64_t *data_start)
{
  // Votes per pair of cluster size and start of cluster 2. The map is ordered by size and then by
  // start, which decides ties below.
  std::map<std::pair<uint32_t, uint64_t>, unsigned int> votes;
  for (const dir_sample &d : samples) {
    for (uint32_t c = 1; c <= 128; c *= 2) {
      // Cluster 5 at sector 2056 and cluster 9 at sector 2088 both put cluster 2 at sector 2032
      // for a size of 8 (2056 - 24 and 2088 - 56). For a size of 4 they give 2044 and 2060, so the
      // votes split.
      const uint64_t before = (uint64_t)(d.cluster - 2) * c;
      // The cluster would start before the partition, and the unsigned subtraction would wrap.
      if (d.sector < before)
        continue;
      const uint64_t start = d.sector - before;
      // A known start admits only the sizes that lead exactly to it. An unknown one must lie
      // beyond the FATs, because the fixed root directory of FAT12 and FAT16 comes in between.
      if (data_start_known ? start != *data_start : start <= fat_end)
        continue;
      votes[{c, start}]++;
    }
  }
  unsigned int best = 0;
  for (const auto &v : votes) {
    // Only a strictly higher count replaces the best, so a tie goes to the smaller cluster size,
    // then to the lower start. The outputs are set as the search runs and may hold a one-vote
    // guess when the function answers false.
    if (v.second > best) {
      best = v.second;
      *spc = v.first.first;
      *data_start = v.first.second;
    }
  }
  // One sub-directory fits every cluster size: it proves nothing.
  if (best < 2)
    return false;
  return true;
}

bool cluster_lists_directory(const unsigned char *cluster, size_t size, uint32_t wanted)
{
  for (size_t at = 0; at + FAT_DIR_ENTRY_SIZE <= size; at += FAT_DIR_ENTRY_SIZE) {
    const unsigned char *e = cluster + at;
    const uint8_t first = fat_entry_u8(e, FAT_SHORT_NAME);
    const uint8_t attributes = fat_entry_u8(e, FAT_SHORT_ATTRIBUTES);
    // The end mark closes the directory; what follows it in the cluster is leftover data and must
    // not count as a listing.
    if (first == FAT_ENTRY_END)
      return false;
    if (first != FAT_ENTRY_DELETED && attributes != FAT_ATTR_LONG_NAME && (attributes & FAT_ATTR_DIRECTORY) != 0 &&
        fat_entry_cluster32(e) == wanted)
      return true;
  }
  return false;
}

// The cluster whose entries list a first-level directory: the root.
uint32_t fat32_find_root_cluster(disk_desc *disk, const part_desc *part, const fat_layout &l,
                                 const std::vector<dir_sample> &samples)
{
  std::vector<uint32_t> first_level;
  for (const dir_sample &d : samples) {
    // The ".." entry of a first-level directory holds 0 instead of the real root cluster, which is
    // how these directories are told from deeper ones.
    if (d.parent == 0) {
      first_level.push_back(d.cluster);
      disk_info(disk, "First-level directory found at cluster %lu\n", (unsigned long)d.cluster);
    }
  }
  if (first_level.empty()) {
    disk_info(disk, "No first-level directory found.\n");
    // Cluster 2 is the usual place of a FAT32 root, so it serves as the answer when nothing better
    // is found.
    return 2;
  }
  const uint32_t bytes = l.sectors_per_cluster * l.sector_size;
  std::vector<unsigned char> cluster(bytes);
  // The end is exclusive: cluster numbers run from 2 to clusters + 1, cut off at the search limit.
  const uint64_t last = l.clusters + 2 < (uint64_t)ROOT_SEARCH_CLUSTERS ? l.clusters + 2 : (uint64_t)ROOT_SEARCH_CLUSTERS;
  for (uint64_t c = 2; c < last; c++) {
    const uint64_t offset = part->part_offset + (l.data_start + (c - 2) * l.sectors_per_cluster) * l.sector_size;
    // A cluster that opens with a "." entry is a sub-directory. The root has no such entry, so
    // these are passed over along with unreadable clusters.
    if (disk->pread(disk, cluster.data(), bytes, offset) != (int)bytes || memcmp(cluster.data() + FAT_SHORT_NAME, FAT_DOT_NAME, FAT_SHORT_NAME_SIZE) == 0)
      continue;
    for (uint32_t wanted : first_level) {
      if (cluster_lists_directory(cluster.data(), bytes, wanted)) {
        disk_info(disk, "Potential root_cluster %lu\n", (unsigned long)c);
        return (uint32_t)c;
      }
    }
  }
  disk_info(disk, "Search root cluster failed\n");
  // No root lists them: each first-level folder gets a name of its own.
  std::vector<unsigned char> entries(first_level.size() * FAT_DIR_ENTRY_SIZE);
  // The entries are built only for the log lines below. Nothing goes to the disk, and the answer
  // is still cluster 2.
  fat32_name_orphan_dirs(first_level.data(), (unsigned int)first_level.size(), entries.data());
  for (size_t i = 0; i < first_level.size(); i++)
    disk_info(disk, "Cluster %lu: %.8s\n", (unsigned long)first_level[i], (const char *)&entries[i * FAT_DIR_ENTRY_SIZE]);
  return 2;
}

void create_fat_boot_sector(const disk_desc *disk, const part_desc *part, const fat_layout &l, unsigned char *b)
{
  const bool fat32 = l.upart_type == UP_FAT32;
  memset(b, 0, l.sector_size);
  b[FAT_BOOT_JUMP] = 0xEB;
  // The short jump counts from offset 2, so 0x58 leads to byte 90 and 0x3C to byte 62, just past
  // the extended block of each layout.
  b[FAT_BOOT_JUMP + 1] = fat32 ? 0x58 : 0x3C;
  b[FAT_BOOT_JUMP + 2] = 0x90;
  memcpy(b + FAT_BOOT_OEM_NAME, fat32 ? "MSWIN4.1" : "MSDOS5.0", 8);
  put_le16(b + FAT_BOOT_BYTES_PER_SECTOR, l.sector_size);
  b[FAT_BOOT_SECTORS_PER_CLUSTER] = (unsigned char)l.sectors_per_cluster;
  put_le16(b + FAT_BOOT_RESERVED_SECTORS, l.reserved);
  b[FAT_BOOT_FAT_COUNT] = (unsigned char)l.fats;
  put_le16(b + FAT_BOOT_ROOT_ENTRIES, l.dir_entries);
  // Only one of the two total fields is filled; the other keeps the zero of the memset, which
  // tells readers to use its partner. FAT32 uses the 32-bit field whatever the size.
  if (!fat32 && l.total_sectors <= 0xFFFF)
    put_le16(b + FAT_BOOT_TOTAL_SECTORS16, (uint32_t)l.total_sectors);
  else
    put_le32(b + FAT_BOOT_TOTAL_SECTORS32, (uint32_t)l.total_sectors);
  b[FAT_BOOT_MEDIA] = l.media;
  put_le16(b + FAT_BOOT_SECTORS_PER_TRACK, disk->chs_geometry.sectors_per_head);
  put_le16(b + FAT_BOOT_HEADS, disk->chs_geometry.heads_per_cylinder);
  put_le32(b + FAT_BOOT_HIDDEN_SECTORS, (uint32_t)(part->part_offset / l.sector_size));
  // The drive, signature, serial, label and type fields follow each other
  // alike in both extended blocks.
  unsigned char *extended = b + FAT16_BOOT_DRIVE;
  if (fat32) {
    put_le32(b + FAT32_BOOT_FAT_LENGTH, (uint32_t)l.fat_length);
    put_le32(b + FAT32_BOOT_ROOT_CLUSTER, l.root_cluster);
    put_le16(b + FAT32_BOOT_INFO_SECTOR, 1);
    put_le16(b + FAT32_BOOT_BACKUP_SECTOR, FAT32_BACKUP_BOOT_SECTOR);
    extended = b + FAT32_BOOT_DRIVE;
  } else {
    // The caller has already refused a FAT12 or FAT16 length above 0xFFFF, so the cast loses
    // nothing.
    put_le16(b + FAT_BOOT_FAT_LENGTH16, (uint32_t)l.fat_length);
  }
  extended[0] = 0x80;
  // Positions are taken relative to the drive field, so the same FAT16 offsets serve the FAT32
  // block, which starts further on.
  extended[FAT16_BOOT_SIGNATURE - FAT16_BOOT_DRIVE] = FAT_BOOT_EXTENDED_SIGNATURE;
  platform_random_bytes(extended + (FAT16_BOOT_SERIAL - FAT16_BOOT_DRIVE), 4);
  memcpy(extended + (FAT16_BOOT_LABEL - FAT16_BOOT_DRIVE), "NO NAME    ", 11);
  memcpy(extended + (FAT16_BOOT_FS_TYPE - FAT16_BOOT_DRIVE),
         l.upart_type == UP_FAT12 ? "FAT12   " : l.upart_type == UP_FAT16 ? "FAT16   " : "FAT32   ", 8);
  put_le16(b + FAT_BOOT_MARKER, FAT_BOOT_MARKER_VALUE);
}

}  // namespace

// Turns the findings into a layout, writes that into `boot` and reads it back as a check. Returns
// 0 on success and 1 otherwise. `boot` needs room for a whole sector and is filled before the last
// check, so its content counts only after a 0. The disk is only read.
int fat_rebuild_boot_sector(disk_desc *disk, const part_desc *part, unsigned char *boot)
{
  const int verbose = disk_verbosity(disk);
  const uint32_t ss = disk_sector_size(disk);
  if (ss < 512 || part->part_size / ss < 16)
    return 1;
  if (verbose > 0)
    disk_info(disk, "fat_find_type(max_offset=%lu, p_fat12=%d, p_fat16=%d, p_fat32=%d, debug=%d, dump_ind=%d)\n",
              (unsigned long)(part->part_size / ss), 1, 1, 1, verbose, 0);
  fat_findings f;
  if (!fat_find_info(disk, part, &f))
    return 1;
  fat_layout l;
  memset(&l, 0, sizeof(l));
  l.sector_size = ss;
  l.reserved = (uint32_t)f.first_fat;
  l.fats = 2;
  l.fat_length = f.second_fat - f.first_fat;
  l.media = f.media;
  // Reserved sectors have a 16-bit field in the boot sector, and so does the FAT length outside
  // FAT32.
  if (f.first_fat > 0xFFFF || (f.kind != 32 && l.fat_length > 0xFFFF))
    return 1;
  const uint64_t fat_end = l.reserved + 2 * l.fat_length;
  uint64_t sectors = part->part_size / ss;
  if (f.kind == 32) {
    l.data_start = fat_end;
    // FAT32 has no fixed root directory, so its data starts right behind the FATs and only the
    // cluster size is left to vote on.
    if (!find_sectors_per_cluster(f.samples, fat_end, true, &l.sectors_per_cluster, &l.data_start))
      l.sectors_per_cluster = calcul_sectors_per_cluster(32, sectors - fat_end);
  } else if (find_sectors_per_cluster(f.samples, fat_end, false, &l.sectors_per_cluster, &l.data_start)) {
    // The gap between the FATs and cluster 2 is the root directory: 32 sectors of 512 bytes hold
    // 16384 / 32 = 512 entries.
    l.dir_entries = (uint32_t)((l.data_start - fat_end) * ss / FAT_DIR_ENTRY_SIZE);
    if (l.dir_entries != DEFAULT_DIR_ENTRIES)
      disk_info(disk, "dir_entries: %u (unusual value)\n", l.dir_entries);
  } else {
    disk_info(disk, "dir_entries not found, should be 512\n");
    l.dir_entries = DEFAULT_DIR_ENTRIES;
    l.data_start = fat_end + DEFAULT_DIR_ENTRIES * FAT_DIR_ENTRY_SIZE / ss;
    l.sectors_per_cluster = calcul_sectors_per_cluster(f.kind, sectors - l.data_start);
  }
  // This also stops the case where the FATs run past the end of the volume and the subtractions
  // above wrapped. The upper bound is that of the 32-bit total field.
  if (l.data_start >= sectors || sectors > 0xFFFFFFFFULL)
    return 1;
  // The first bytes of a FAT12 can read as a FAT16's: the cluster count decides.
  l.clusters = (sectors - l.data_start) / l.sectors_per_cluster;
  l.upart_type = f.kind == 32 ? UP_FAT32 : l.clusters <= 4084 ? UP_FAT12 : UP_FAT16;
  // The FATs can't name more clusters than they have entries for.
  const uint64_t fat_bytes = l.fat_length * ss;
  const uint64_t entries =
      l.upart_type == UP_FAT12 ? fat_bytes * 2 / 3 : l.upart_type == UP_FAT16 ? fat_bytes / 2 : fat_bytes / 4;
  // Entries 0 and 1 name no cluster, so a usable FAT needs at least three.
  if (entries < 3)
    return 1;
  if (l.clusters > entries - 2) {
    // The total shrinks along with the clusters, so that the boot sector agrees with its own FAT.
    // A FAT12 of 9 sectors has 4608 * 2 / 3 = 3072 entries and so at most 3070 clusters.
    l.clusters = entries - 2;
    sectors = l.data_start + l.clusters * l.sectors_per_cluster;
  }
  l.total_sectors = sectors;
  if (l.upart_type == UP_FAT32)
    l.root_cluster = fat32_find_root_cluster(disk, part, l, f.samples);
  create_fat_boot_sector(disk, part, l, boot);
  fat_layout check;
  // The finished sector must pass the same parser that later readers go through, and must give the
  // same FAT kind, since the kind follows from the cluster count.
  if (!fat_layout_from_boot(disk, part, boot, &check) || check.upart_type != l.upart_type) {
    disk_warning(disk, "Warning: Extrapolated boot sector have incorrect values.\n");
    return 1;
  }
  return 0;
}

// Lists the root as if `boot` were already on the disk: reads of the first sector are redirected
// to the buffer while the ordinary reader runs. Failure gives nullptr. The caller frees the list.
file_entry *fat_list_root_with_boot(disk_desc *disk, const part_desc *part, const unsigned char *boot)
{
  const uint32_t ss = disk_sector_size(disk);
  // The reader takes the FAT kind from the partition record.
  part_desc typed = *part;
  fat_layout l;
  if (!fat_layout_from_boot(disk, part, boot, &l))
    return nullptr;
  typed.upart_type = l.upart_type;
  part = &typed;
  // From here on the redirection has to be removed before returning, or later reads would still
  // see the trial sector.
  if (io_redir_add_redir(disk, part->part_offset, ss, boot) != 0)
    return nullptr;
  dir_context context;
  memset(&context, 0, sizeof(context));
  file_entry *list = nullptr;
  if (read_fat_boot(disk, part, &context) == 0) {
    list = fat_dir(disk, part, &context, 0);
    fat_boot_close(&context);
  }
  io_redir_del_redir(disk, part->part_offset);
  return list;
}

int fat_write_boot_sector(disk_desc *disk, const part_desc *part, const unsigned char *boot)
{
  const uint32_t ss = disk_sector_size(disk);
  fat_layout l;
  // The sector is parsed before anything is written, so an invalid one leaves the disk as it was.
  bool ok = fat_layout_from_boot(disk, part, boot, &l) && disk->pwrite(disk, boot, ss, part->part_offset) == (int)ss;
  // FAT32 keeps a backup boot sector, written only after the main one succeeded.
  if (ok && l.upart_type == UP_FAT32)
    ok = disk->pwrite(disk, boot, ss, part->part_offset + (uint64_t)FAT32_BACKUP_BOOT_SECTOR * ss) == (int)ss;
  if (disk->sync != nullptr)
    disk->sync(disk);
  if (!ok)
    disk_error(disk, "Write error: Can't write new FAT boot sector\n");
  return ok ? 0 : 1;
}

// Rebuilds the sector, logs how it compares with the present one and then acts: no action stops
// after the comparison, "dump" and "list" only show, and "write" alone changes the disk. Another
// word gives 1.
int rebuild_FAT_BS(disk_desc *disk, part_desc *part, const char *action)
{
  const uint32_t ss = disk_sector_size(disk);
  // At least 512 bytes, because the dump below reads that many from both buffers.
  std::vector<unsigned char> boot(ss > 512 ? ss : 512), current(ss > 512 ? ss : 512);
  if (fat_rebuild_boot_sector(disk, part, boot.data()) != 0)
    return 1;
  // An unreadable boot sector is compared as zeros, so the rebuild can still go on.
  if (disk->pread(disk, current.data(), ss, part->part_offset) != (int)ss)
    memset(current.data(), 0, current.size());
  if (memcmp(boot.data(), current.data(), ss) == 0) {
    disk_info(disk, "Extrapolated boot sector and current boot sector are identical.\n");
  } else {
    disk_info(disk, "Extrapolated boot sector and current boot sector are different.\n");
    if (disk_verbosity(disk) > 0)
      disk_dump_hex_pair(disk, boot.data(), current.data(), 512);
  }
  if (action == nullptr)
    return 0;
  if (strcmp(action, "dump") == 0) {
    disk_dump_hex_pair(disk, boot.data(), current.data(), ss);
    return 0;
  }
  if (strcmp(action, "list") == 0) {
    dir_context context;
    memset(&context, 0, sizeof(context));
    file_entry *list = fat_list_root_with_boot(disk, part, boot.data());
    log_dir_listing(disk, &context, list);
    file_list_free(list);
    return 0;
  }
  if (strcmp(action, "write") == 0)
    return fat_write_boot_sector(disk, part, boot.data());
  return 1;
}

// Fills one 32-byte directory entry per cluster; `entries` must have room for `count` of them.
void fat32_name_orphan_dirs(const uint32_t *clusters, unsigned int count, unsigned char *entries)
{
  for (unsigned int i = 0; i < count; i++) {
    unsigned char *e = entries + (size_t)i * FAT_DIR_ENTRY_SIZE;
    memset(e, 0, FAT_DIR_ENTRY_SIZE);
    char name[12];
    // Three letters, five digits and three blanks make the 11 bytes of a short name, plus the
    // terminator. Index 0 gives DIR00001; the modulo keeps the number to five digits.
    snprintf(name, sizeof name, "DIR%05u   ", (i + 1) % 100000);
    memcpy(e + FAT_SHORT_NAME, name, FAT_SHORT_NAME_SIZE);
    e[FAT_SHORT_ATTRIBUTES] = FAT_ATTR_DIRECTORY;
    // The cluster number is split over two fields: 0x00012345 is stored as 0x0001 and 0x2345.
    put_le16(e + FAT_SHORT_CLUSTER_HIGH, clusters[i] >> 16);
    put_le16(e + FAT_SHORT_CLUSTER_LOW, clusters[i] & 0xFFFF);
  }
}
