// FAT12/16/32 boot sectors: test, check of a known partition, and the
// partition a boot sector found by the search stands for.
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "disk/io/disk_log.h"
#include "disk/fat/fat_dir_layout.h"
#include "disk/fat/fat_geometry.h"
#include "disk/fat/fat_layout.h"
#include "disk/kinds/fs_checks.h"
#include "disk/kinds/label_text.h"
#include "disk/kinds/probe_util.h"
#include "disk/text/screen.h"

namespace {

// The numbers of a boot sector the check's rules look at, in the volume's
// sectors (the check refuses a sector size that is not the disk's).
struct fat_check_numbers {
  unsigned int sector_size;
  unsigned int cluster_size;
  unsigned int reserved;
  unsigned int fats;
  unsigned int dir_entries;
  uint64_t fat_length;
  uint64_t total;
  uint64_t root_dir_sectors;
  uint64_t data_start;
  uint64_t clusters;
};

// A power of two has a single bit set, which n & (n - 1) clears: 8 & 7 is 0, while 6 & 5 is 4. The
// lower bound keeps out 0, which would pass that test.
bool is_cluster_size(unsigned int n)
{
  return n >= 1 && n <= 128 && (n & (n - 1)) == 0;
}

// FAT32 keeps the 16-bit field at 0 and stores the length in its own 32-bit field.
uint64_t fat_length_of(fs_bytes b)
{
  const uint16_t fat16 = fs_le16(b, FAT_BOOT_FAT_LENGTH16);
  return fat16 != 0 ? fat16 : fs_le32(b, FAT32_BOOT_FAT_LENGTH);
}

// The 16-bit count reaches 65535 sectors. A volume with more stores 0 there and uses the 32-bit
// count.
uint64_t fat_total_of(fs_bytes b)
{
  const uint16_t small = fs_le16(b, FAT_BOOT_TOTAL_SECTORS16);
  return small != 0 ? small : fs_le32(b, FAT_BOOT_TOTAL_SECTORS32);
}

// Cleans a label the way the reader wants it: trailing blanks cut, and no
// label at all when it holds a byte a volume name can't hold. The bytes are
// code page 437.
void fat_set_label(part_desc *part, fs_bytes b, size_t offset)
{
  // A FAT label is a field of 11 bytes, padded at the end instead of terminated.
  int length = 11;
  while (length > 0 && (fs_u8(b, offset + length - 1) == ' ' || fs_u8(b, offset + length - 1) == '\0'))
    length--;
  for (int i = 0; i < length; i++) {
    const unsigned char c = fs_u8(b, offset + i);
    // Control characters are caught first, and with them the 0 that strchr would find as the end
    // of the list. Bytes from 128 up are accepted.
    if (c < 32 || strchr("\"*/:<>?\\|", c) != nullptr) {
      part->label[0] = '\0';
      return;
    }
  }
  cp437_to_utf8(b, offset, (size_t)length, part->label, sizeof(part->label));
}

// Prints the fields as they stand, with no check, because check_FAT calls it for a sector test_FAT
// has just refused. info_sector must point to 512 readable bytes.
void fat_log_fields(const disk_desc *disk, fs_bytes b, const unsigned char *info_sector)
{
  disk_info(disk, "sector_size  %u\n", fs_le16(b, FAT_BOOT_BYTES_PER_SECTOR));
  disk_info(disk, "cluster_size %u\n", fs_u8(b, FAT_BOOT_SECTORS_PER_CLUSTER));
  disk_info(disk, "reserved     %u\n", fs_le16(b, FAT_BOOT_RESERVED_SECTORS));
  disk_info(disk, "fats         %u\n", fs_u8(b, FAT_BOOT_FAT_COUNT));
  disk_info(disk, "dir_entries  %u\n", fs_le16(b, FAT_BOOT_ROOT_ENTRIES));
  disk_info(disk, "sectors      %u\n", fs_le16(b, FAT_BOOT_TOTAL_SECTORS16));
  disk_info(disk, "media        %02X\n", fs_u8(b, FAT_BOOT_MEDIA));
  disk_info(disk, "fat_length   %u\n", fs_le16(b, FAT_BOOT_FAT_LENGTH16));
  disk_info(disk, "secs_track   %u\n", fs_le16(b, FAT_BOOT_SECTORS_PER_TRACK));
  disk_info(disk, "heads        %u\n", fs_le16(b, FAT_BOOT_HEADS));
  disk_info(disk, "hidden       %u\n", fs_le32(b, FAT_BOOT_HIDDEN_SECTORS));
  disk_info(disk, "total_sect   %u\n", fs_le32(b, FAT_BOOT_TOTAL_SECTORS32));
  // A 16-bit FAT length means FAT12 or FAT16, where the bytes of the FAT32 fields hold something
  // else.
  if (fs_le16(b, FAT_BOOT_FAT_LENGTH16) != 0)
    return;
  disk_info(disk, "fat32_length %u\n", fs_le32(b, FAT32_BOOT_FAT_LENGTH));
  disk_info(disk, "flags        %04X\n", fs_le16(b, FAT32_BOOT_FLAGS));
  disk_info(disk, "version      %u.%u\n", fs_u8(b, FAT32_BOOT_VERSION + 1), fs_u8(b, FAT32_BOOT_VERSION));
  disk_info(disk, "root_cluster %u\n", fs_le32(b, FAT32_BOOT_ROOT_CLUSTER));
  disk_info(disk, "info_sector  %u\n", fs_le16(b, FAT32_BOOT_INFO_SECTOR));
  disk_info(disk, "backup_boot  %u\n", fs_le16(b, FAT32_BOOT_BACKUP_SECTOR));
  const fs_bytes info = fs_view(info_sector, 512);
  const uint32_t free_count = fs_le32(info, FAT32_INFO_FREE_COUNT);
  const uint32_t next_free = fs_le32(info, FAT32_INFO_NEXT_FREE);
  // FAT32 stores all ones in either hint when its value is not known.
  if (free_count == 0xFFFFFFFF)
    disk_info(disk, "free_count   uninitialised\n");
  else
    disk_info(disk, "free_count   %lu\n", (unsigned long)free_count);
  if (next_free == 0xFFFFFFFF)
    disk_info(disk, "next_free    uninitialised\n");
  else
    disk_info(disk, "next_free    %lu\n", (unsigned long)next_free);
}

// The rules of one FAT size; answers 1 on a refusal and sets the kind and the
// FAT length the cluster count needs.
int fat_test_by_size(disk_desc *disk, fs_bytes b, part_desc *part, const fat_check_numbers &g, uint64_t *needed)
{
  const int verbose = disk_verbosity(disk);
  const uint64_t ss = g.sector_size;
  // The number of clusters alone decides the FAT size: up to 4084 is FAT12, 4085 to 65524 is
  // FAT16, and more is FAT32. The type text in the boot sector can only cause a warning.
  if (g.clusters <= 4084) {
    if (verbose > 0)
      fs_log_at(disk, part, "FAT12 at %u/%u/%u\n");
    // Reported but not refused: a FAT12 volume that keeps its size in the 32-bit field passes.
    if (fs_le16(b, FAT_BOOT_TOTAL_SECTORS16) == 0)
      disk_show(disk, LOG_LEVEL_ERROR, "check_FAT: Incorrect size of partition\n");
    if (g.reserved != 1)
      disk_show(disk, LOG_LEVEL_WARNING, "check_FAT: Unusual number of reserved sectors %u (FAT), should be 1.\n",
                g.reserved);
    // FAT12 and FAT16 have a root folder of fixed size, which can't be empty. Sixteen entries of
    // 32 bytes fill a 512-byte sector.
    if (g.dir_entries == 0 || g.dir_entries % 16 != 0) {
      disk_show(disk, LOG_LEVEL_ERROR, "check_FAT: Bad number of entries in root dir\n");
      return 1;
    }
    // Even 4084 clusters fit in 12 FAT sectors of 512 bytes, so the upper limit only stops lengths
    // that are far off.
    if (g.fat_length == 0 || g.fat_length > 256) {
      disk_show(disk, LOG_LEVEL_ERROR, "check_FAT: Incorrect number of sectors per FAT\n");
      return 1;
    }
    // The length needed next counts 1.5 bytes per entry, with two entries more than there are
    // clusters, rounded up to whole sectors. For 2847 clusters and 512-byte sectors: 341 + 2847 +
    // 1 = 3189 entries, 4783 bytes, so 9 sectors.
    part->upart_type = UP_FAT12;
    *needed = ((2 * ss / 3 + g.clusters + 1) * 3 / 2) / ss;
    if (!fs_match(b, FAT16_BOOT_FS_TYPE, "FAT12   ", 8))
      disk_show(disk, LOG_LEVEL_WARNING, "Should be marked as FAT12\n");
    return 0;
  }
  if (g.clusters > 65524) {
    if (verbose > 0)
      fs_log_at(disk, part, "FAT32 at %u/%u/%u\n");
    // FAT32 must leave the 16-bit sector count at 0, even if the total would fit in it.
    if (fs_le16(b, FAT_BOOT_TOTAL_SECTORS16) != 0) {
      disk_show(disk, LOG_LEVEL_ERROR, "check_FAT: Incorrect size of partition\n");
      return 1;
    }
    // The root folder of FAT32 is a cluster chain like any other folder, so the fixed-size root
    // must be absent.
    if (g.dir_entries != 0) {
      disk_show(disk, LOG_LEVEL_ERROR, "check_FAT: Bad number of entries in root dir\n");
      return 1;
    }
    if (fs_u8(b, FAT32_BOOT_VERSION) != 0 || fs_u8(b, FAT32_BOOT_VERSION + 1) != 0)
      disk_show(disk, LOG_LEVEL_ERROR, "check_FAT: Bad FAT32 version, should be 0.0\n");
    const uint32_t root_cluster = fs_le32(b, FAT32_BOOT_ROOT_CLUSTER);
    // Clusters are numbered from 2, so the last one is clusters + 1: with 100000 clusters, a root
    // from 2 to 100001 is accepted.
    if (root_cluster < 2 || root_cluster >= g.clusters + 2) {
      disk_show(disk, LOG_LEVEL_ERROR, "Bad root_cluster\n");
      return 1;
    }
    // The length needed next counts four bytes per entry, again with two extra entries and
    // rounding up. For 100000 clusters and 512-byte sectors it is 400516 / 512, so 782 sectors.
    part->upart_type = UP_FAT32;
    *needed = ((g.clusters + ss / 4) * 4 + 4) / ss;
    if (!fs_match(b, FAT32_BOOT_FS_TYPE, "FAT32   ", 8))
      disk_show(disk, LOG_LEVEL_WARNING, "Should be marked as FAT32\n");
    return 0;
  }
  // What is left, 4085 to 65524 clusters, is FAT16.
  if (verbose > 0)
    fs_log_at(disk, part, "FAT16 at %u/%u/%u\n");
  if (g.reserved != 1)
    disk_show(disk, LOG_LEVEL_WARNING, "check_FAT: Unusual number of reserved sectors %u (FAT), should be 1.\n",
              g.reserved);
  if (g.fat_length == 0) {
    disk_show(disk, LOG_LEVEL_ERROR, "check_FAT: Incorrect number of sectors per FAT\n");
    return 1;
  }
  if (g.dir_entries == 0 || g.dir_entries % 16 != 0) {
    disk_show(disk, LOG_LEVEL_ERROR, "check_FAT: Bad number of entries in root dir\n");
    return 1;
  }
  // Two bytes per entry here. For 65524 clusters and 512-byte sectors the length needed next is
  // (512 + 131048 + 2) / 512, so 256 sectors.
  part->upart_type = UP_FAT16;
  *needed = ((ss & ~(uint64_t)1) + g.clusters * 2 + 2) / ss;
  if (!fs_match(b, FAT16_BOOT_FS_TYPE, "FAT16   ", 8))
    disk_show(disk, LOG_LEVEL_WARNING, "Should be marked as FAT16\n");
  return 0;
}

// The end of the partition is exclusive, hence the - 1. part_size must be set before the call.
uint32_t fat_last_cylinder(const disk_desc *disk, const part_desc *part)
{
  return offset_to_cylinder(disk, part->part_offset + part->part_size - 1);
}

}  // namespace

// This and the four accessors below read a raw boot sector of at least 512 bytes and check
// nothing. fat_boot_sectors gives the 16-bit count alone, 0 on larger volumes, while
// fat_boot_total_sectors falls back to the 32-bit one.
unsigned int fat_boot_sector_size(const unsigned char *boot)
{
  return fs_le16(fs_view(boot, 512), FAT_BOOT_BYTES_PER_SECTOR);
}
unsigned int fat_boot_dir_entries(const unsigned char *boot) { return fs_le16(fs_view(boot, 512), FAT_BOOT_ROOT_ENTRIES); }
unsigned int fat_boot_sectors(const unsigned char *boot) { return fs_le16(fs_view(boot, 512), FAT_BOOT_TOTAL_SECTORS16); }
uint64_t fat_boot_fat_length(const unsigned char *boot) { return fat_length_of(fs_view(boot, 512)); }
uint64_t fat_boot_total_sectors(const unsigned char *boot) { return fat_total_of(fs_view(boot, 512)); }

// Answers 0 when the sector describes a FAT volume that fits the disk and the partition, 1
// otherwise. boot must hold FAT_BUFFER_SIZE bytes. The kind is written to part before the last
// size rules run, so it means something only when the answer is 0.
int test_FAT(disk_desc *disk, const unsigned char *boot, part_desc *part)
{
  const fs_bytes b = fs_view(boot, FAT_BUFFER_SIZE);
  const uint8_t fats = fs_u8(b, FAT_BOOT_FAT_COUNT);
  const uint8_t jump = fs_u8(b, FAT_BOOT_JUMP);
  // Sectors that are plainly not FAT leave here without a message; the rules further down report
  // why they refuse.
  if (fs_le16(b, FAT_BOOT_MARKER) != 0xAA55 || (jump != 0xEB && jump != 0xE9) || (fats != 1 && fats != 2))
    return 1;
  if (disk_verbosity(disk) > 1 || disk_dumps(disk) != 0) {
    disk_log(disk, LOG_LEVEL_TRACE, "test_FAT\n");
    disk_log_partition(disk, part);
    if (disk_dumps(disk) != 0)
      disk_dump_hex(disk, boot, FAT_BUFFER_SIZE);
  }
  // The short jump 0xEB has a one-byte distance and is followed by a 0x90 no-op. 0xE9 has a
  // two-byte distance, so its third byte can hold anything.
  if (jump == 0xEB && fs_u8(b, FAT_BOOT_JUMP + 2) != 0x90) {
    disk_show(disk, LOG_LEVEL_ERROR, "check_FAT: Bad jump in FAT partition\n");
    return 1;
  }
  fat_check_numbers g;
  g.sector_size = fs_le16(b, FAT_BOOT_BYTES_PER_SECTOR);
  // The volume's sector numbers are turned into byte offsets with the disk's sector size, so the
  // two must agree.
  if (g.sector_size != disk->sector_size || g.sector_size == 0) {
    disk_show(disk, LOG_LEVEL_ERROR, "check_FAT: Incorrect number of bytes per sector %u (FAT) != %u (HD)\n",
              g.sector_size, disk->sector_size);
    return 1;
  }
  g.cluster_size = fs_u8(b, FAT_BOOT_SECTORS_PER_CLUSTER);
  if (!is_cluster_size(g.cluster_size)) {
    disk_show(disk, LOG_LEVEL_ERROR, "check_FAT: Bad number of sectors per cluster\n");
    return 1;
  }
  if (fats == 1)
    disk_show(disk, LOG_LEVEL_WARNING, "check_FAT: Unusual, only one FAT\n");
  const unsigned int media = fs_u8(b, FAT_BOOT_MEDIA);
  // FAT defines 0xF0 and 0xF8 to 0xFF as media bytes. Anything but 0xF8 is accepted with a warning
  // below.
  if (media < 0xF8 && media != 0xF0) {
    disk_show(disk, LOG_LEVEL_ERROR, "check_FAT: Bad media descriptor (0x%2x!=0xf8)\n", media);
    return 1;
  }
  if (media == 0xF0 || media > 0xF8)
    disk_show(disk, LOG_LEVEL_WARNING, "check_FAT: Unusual media descriptor (0x%2x!=0xf8)\n", media);

  // Where the FATs, the root folder and the clusters lie, as the reader and
  // the repairs place them.
  fat_geometry volume;
  // Refuses a volume whose total size ends before its own data area begins.
  if (!fat_geometry_of(b.data, b.size, &volume) || volume.total_sectors < volume.data_start)
    return 1;
  g.reserved = static_cast<unsigned int>(volume.reserved);
  g.fats = volume.fats;
  g.dir_entries = fs_le16(b, FAT_BOOT_ROOT_ENTRIES);
  g.fat_length = volume.fat_length;
  g.total = volume.total_sectors;
  g.root_dir_sectors = volume.root_sectors;
  g.data_start = volume.data_start;
  g.clusters = volume.data_clusters;
  if (disk_verbosity(disk) > 1)
    disk_info(disk, "number of cluster = %lu\n", (unsigned long)g.clusters);

  uint64_t needed = 0;
  if (fat_test_by_size(disk, b, part, g, &needed) != 0)
    return 1;

  // A size of 0 means the extent is not known yet, and there is nothing to compare with. A
  // partition larger than the file system is accepted: a volume of 204800 sectors passes in one of
  // 204801 and is refused in one of 204799.
  if (part->part_size != 0) {
    const uint64_t part_sectors = part->part_size / g.sector_size;
    if (part_sectors <= 0xFFFFFFFF && part_sectors < g.total) {
      disk_show(disk, LOG_LEVEL_ERROR, "Error: size boot_sector %lu > partition %lu\n", (unsigned long)g.total,
                (unsigned long)part_sectors);
      disk_error(disk, "test_FAT size boot_sector %lu > partition %lu\n", (unsigned long)g.total,
                 (unsigned long)part_sectors);
      return 1;
    }
    if (disk_verbosity(disk) > 0 && part_sectors != g.total)
      disk_info(disk, "Info: size boot_sector %lu, partition %lu\n", (unsigned long)g.total,
                (unsigned long)part_sectors);
  }
  if (disk_verbosity(disk) > 0) {
    const uint64_t root_start = g.reserved + g.fats * g.fat_length;
    disk_info(disk, "FAT1 : %lu-%lu\n", (unsigned long)g.reserved, (unsigned long)(g.reserved + g.fat_length - 1));
    disk_info(disk, "FAT2 : %lu-%lu\n", (unsigned long)(g.reserved + g.fat_length),
              (unsigned long)(g.reserved + 2 * g.fat_length - 1));
    disk_info(disk, "start_rootdir : %lu", (unsigned long)root_start);
    if (part->upart_type == UP_FAT32)
      disk_info(disk, " root cluster : %u", fs_le32(b, FAT32_BOOT_ROOT_CLUSTER));
    disk_info(disk, "\nData : %lu-%lu\n", (unsigned long)g.data_start,
              (unsigned long)(g.data_start + g.clusters * g.cluster_size - 1));
    disk_info(disk, "sectors : %lu\n", (unsigned long)g.total);
    disk_info(disk, "cluster_size : %u\n", g.cluster_size);
    disk_info(disk, "no_of_cluster : %lu (2 - %lu)\n", (unsigned long)g.clusters, (unsigned long)(g.clusters + 1));
    disk_info(disk, "fat_length %lu calculated %lu\n", (unsigned long)g.fat_length, (unsigned long)needed);
  }
  // A FAT shorter than this has no entry for some of the clusters; a longer one is fine. Tested
  // after the lines above, so the log shows both lengths for a refused volume too.
  if (g.fat_length < needed) {
    disk_show(disk, LOG_LEVEL_INFO, "check_FAT: Incorrect number of sectors per FAT\n");
    return 1;
  }
  // The comparison only says something in the log: with nobody listening it
  // would read up to 2000 sectors for nothing, on every check of the volume.
  if (g.fats == 2 && sink_active(disk->messages.log))
    comp_FAT(disk, part, g.fat_length, g.reserved);
  // This only warns about the heads and sectors per track; the answer stays 0.
  fs_warn_geometry(disk, fs_le16(b, FAT_BOOT_HEADS), fs_le16(b, FAT_BOOT_SECTORS_PER_TRACK), "FAT");
  return 0;
}

// Answers 0 when the compared parts of both copies are the same, and 1 on a difference, a failed
// read, no memory or an empty FAT. The second copy is taken to start right after the first.
int comp_FAT(disk_desc *disk, const part_desc *part, uint64_t fat_sectors, uint64_t reserved)
{
  const unsigned int ss = disk->sector_size;
  if (ss == 0 || fat_sectors == 0)
    return 1;
  // At most the first 1000 sectors are compared, 16 at a time. A full run makes 62 steps of 16 and
  // a last one of 8.
  const uint64_t compared = fat_sectors < 1000 ? fat_sectors : 1000;
  unsigned char *first = static_cast<unsigned char *>(checked_malloc(16 * ss));
  unsigned char *second = static_cast<unsigned char *>(checked_malloc(16 * ss));
  // Without both buffers the loop is not entered, and the frees below accept the null one.
  int result = first != nullptr && second != nullptr ? 0 : 1;
  for (uint64_t i = 0; i < compared && result == 0; i += 16) {
    const uint64_t count = compared - i < 16 ? compared - i : 16;
    const unsigned int bytes = (unsigned int)(count * ss);
    if (!fs_read(disk, first, bytes, part->part_offset + (reserved + i) * ss)) {
      disk_error(disk, "comp_FAT: can't read FAT1\n");
      result = 1;
    } else if (!fs_read(disk, second, bytes, part->part_offset + (reserved + fat_sectors + i) * ss)) {
      disk_error(disk, "comp_FAT: can't read FAT2\n");
      result = 1;
    } else if (memcmp(first, second, bytes) != 0) {
      disk_info(disk, "FAT differs, FAT sectors=%lu-%lu/%lu\n", (unsigned long)i, (unsigned long)(i + count - 1),
                (unsigned long)fat_sectors);
      result = 1;
    }
  }
  free(first);
  free(second);
  return result;
}

// Reads the boot sector of a known partition, tests it and, on a match, fills in the info text and
// the label. A disk that can't be read gives read_error, so it isn't taken for a volume that isn't
// FAT.
probe_result check_FAT(disk_desc *disk, part_desc *part)
{
  const unsigned int ss = disk->sector_size;
  // At least three 512-byte sectors, whatever the disk's sector size says.
  const unsigned int size = ss >= 512 ? 3 * ss : 3 * 512;
  unsigned char *buffer = static_cast<unsigned char *>(checked_malloc(size));
  if (buffer == nullptr)
    return probe_result::read_error;
  if (ss == 0 || !fs_read(disk, buffer, 3 * ss, part->part_offset)) {
    disk_show(disk, LOG_LEVEL_ERROR, "check_FAT: can't read FAT boot sector\n");
    free(buffer);
    return probe_result::read_error;
  }
  if (test_FAT(disk, buffer, part) != 0) {
    if (disk_verbosity(disk) > 0) {
      disk_info(disk, "\n\ntest_FAT()\n");
      disk_log_partition(disk, part);
      // The sector after the boot sector is passed as the info sector. The buffer holds at least
      // 1536 bytes, so 512 bytes are there at either offset.
      fat_log_fields(disk, fs_view(buffer, FAT_BUFFER_SIZE), buffer + (ss >= 512 ? ss : 512));
    }
    free(buffer);
    return probe_result::no_match;
  }
  // Must follow a successful test_FAT, which sets the upart_type that set_FAT_info branches on.
  set_FAT_info(disk, buffer, part);
  free(buffer);
  return probe_result::match;
}

namespace {

// The label entry of a root folder's bytes: 1 when a live one names the
// volume (its text is now the label), -1 when only an erased one is there
// (the volume has no label, whatever the boot sector still says), 0 when
// there is none.
int fat_root_label(part_desc *part, fs_bytes dir)
{
  bool erased = false;
  // Stops before an entry that would run past the end of the bytes.
  for (size_t entry = 0; entry + FAT_DIR_ENTRY_SIZE <= dir.size; entry += FAT_DIR_ENTRY_SIZE) {
    const uint8_t first = fs_u8(dir, entry + FAT_SHORT_NAME);
    const uint8_t attributes = fs_u8(dir, entry + FAT_SHORT_ATTRIBUTES);
    // A first byte of 0 marks the end of the folder; what lies behind it is leftover data.
    if (first == FAT_ENTRY_END)
      break;
    // The pieces of long names have the volume bit set too, as part of their attribute value, so
    // they have to be told apart from a real label.
    if ((attributes & FAT_ATTR_VOLUME) == 0 || attributes == FAT_ATTR_LONG_NAME)
      continue;
    if (first == FAT_ENTRY_DELETED) {
      // Only remembered, because a live label may still follow the erased one.
      erased = true;
      continue;
    }
    // A name starting with 0xE5 is stored with 0x05 in its place, 0xE5
    // marking the entry erased.
    unsigned char name[11];
    for (size_t i = 0; i < sizeof(name); i++)
      name[i] = fs_u8(dir, entry + FAT_SHORT_NAME + i);
    if (name[0] == FAT_ENTRY_KANJI_E5)
      name[0] = FAT_ENTRY_DELETED;
    // The answer is 1 even if fat_set_label rejects the text: the volume then has no label, and
    // the boot sector's copy is not used.
    fat_set_label(part, fs_view(name, sizeof(name)), 0);
    return 1;
  }
  return erased ? -1 : 0;
}

// FAT12 and FAT16: the root folder lies after the FATs, a fixed number of entries.
int fat1x_root_label(disk_desc *disk, part_desc *part, fs_bytes b)
{
  const uint64_t ss = disk->sector_size;
  // Real root folders are far smaller than the 65535 entries the field allows, so at most 32 KB,
  // or 1024 entries, are read. The usual 512 entries take 16384 bytes.
  const uint64_t bytes = min_u64((uint64_t)fs_le16(b, FAT_BOOT_ROOT_ENTRIES) * FAT_DIR_ENTRY_SIZE, 32 * 1024);
  if (ss < FAT_DIR_ENTRY_SIZE || bytes == 0)
    return 0;
  // The root folder starts right after the last FAT: with 1 reserved sector and two FATs of 9
  // sectors, that is sector 19.
  const uint64_t sector = fs_le16(b, FAT_BOOT_RESERVED_SECTORS) +
                          (uint64_t)fs_u8(b, FAT_BOOT_FAT_COUNT) * fs_le16(b, FAT_BOOT_FAT_LENGTH16);
  unsigned char *root = static_cast<unsigned char *>(checked_malloc((size_t)bytes));
  // Stays 0 when there is no memory or the read fails, which sends the caller to the boot sector's
  // label as if the folder had none.
  int found = 0;
  if (root != nullptr && fs_read(disk, root, (unsigned int)bytes, part->part_offset + sector * ss))
    found = fat_root_label(part, fs_view(root, (size_t)bytes));
  free(root);
  return found;
}

}  // namespace

// Needs the upart_type that test_FAT sets; with any other kind it clears the label and answers 1.
int set_FAT_info(disk_desc *disk, const unsigned char *boot, part_desc *part)
{
  const fs_bytes b = fs_view(boot, FAT_BUFFER_SIZE);
  // Cleared first, so a volume whose label entry is erased ends up with no label at all.
  part->label[0] = '\0';
  switch (part->upart_type) {
  case UP_FAT12:
  case UP_FAT16:
    bounded_snprintf(part->info, sizeof(part->info), "%s", part->upart_type == UP_FAT12 ? "FAT12" : "FAT16");
    // The root folder's label entry names the volume, as on FAT32; the
    // boot sector's copy only when there is none.
    if (fat1x_root_label(disk, part, b) == 0 && fs_u8(b, FAT16_BOOT_SIGNATURE) == FAT_BOOT_EXTENDED_SIGNATURE)
      fat_set_label(part, b, FAT16_BOOT_LABEL);
    return 0;
  case UP_FAT32:
    bounded_snprintf(part->info, sizeof(part->info), "FAT32");
    fat32_set_part_name(disk, part, boot);
    return 0;
  default:
    disk_log(disk, LOG_LEVEL_CRITICAL, "set_FAT_info unknown upart_type\n");
    return 1;
  }
}

// Looks for the label entry in the first cluster of the root folder only, then falls back to the
// boot sector.
void fat32_set_part_name(disk_desc *disk, part_desc *part, const unsigned char *boot)
{
  const fs_bytes b = fs_view(boot, FAT_BUFFER_SIZE);
  const unsigned int ss = disk->sector_size;
  const unsigned int cluster_size = fs_u8(b, FAT_BOOT_SECTORS_PER_CLUSTER);
  const uint32_t root_cluster = fs_le32(b, FAT32_BOOT_ROOT_CLUSTER);
  part->label[0] = '\0';
  int found = 0;
  // Checked again because this function does not rely on test_FAT having run. The cluster size
  // bounds the buffer, and a root cluster below 2 would wrap the subtraction in the sector number.
  if (ss >= FAT_DIR_ENTRY_SIZE && is_cluster_size(cluster_size) && root_cluster >= 2) {
    const unsigned int bytes = cluster_size * ss;
    // Cluster 2 is the first one behind the FATs. With 32 reserved sectors, two FATs of 782 and 8
    // sectors per cluster, root cluster 2 lies at sector 1596 and cluster 3 at 1604.
    const uint64_t sector = (uint64_t)fs_u8(b, FAT_BOOT_FAT_COUNT) * fs_le32(b, FAT32_BOOT_FAT_LENGTH) +
                            fs_le16(b, FAT_BOOT_RESERVED_SECTORS) + (uint64_t)(root_cluster - 2) * cluster_size;
    unsigned char *cluster = static_cast<unsigned char *>(checked_malloc(bytes));
    // On a failure found stays 0, so the boot sector's label is used below.
    if (cluster == nullptr || !fs_read(disk, cluster, bytes, part->part_offset + sector * ss)) {
      disk_error(disk, "fat32_set_part_name() cannot read FAT32 root cluster.\n");
    } else {
      found = fat_root_label(part, fs_view(cluster, bytes));
    }
    free(cluster);
  }
  // An erased label entry means no label: the boot sector's is stale.
  if (found == 0) {
    disk_info(disk, "set_FAT_info: name from BS used\n");
    fat_set_label(part, b, FAT32_BOOT_LABEL);
  }
}

// Fills in a partition from a boot sector the search came across, with part_offset set to where it
// was found. A non-zero backup says the sector may be the FAT32 backup copy, which lies inside the
// volume and not at its start.
probe_result recover_FAT(disk_desc *disk, const unsigned char *boot, part_desc *part, int backup)
{
  if (test_FAT(disk, boot, part) != 0)
    return probe_result::no_match;
  const fs_bytes b = fs_view(boot, FAT_BUFFER_SIZE);
  const unsigned int bps = fs_le16(b, FAT_BOOT_BYTES_PER_SECTOR);
  // The size comes from the boot sector, and only after test_FAT, which compares the size part
  // already had, if any. The type choices below need it for the last cylinder.
  part->part_size = fat_total_of(b) * bps;
  part->superblock_offset = 0;
  part->superblock_size = 512;
  part->found_superblock_offset = 0;
  set_FAT_info(disk, boot, part);
  switch (part->upart_type) {
  case UP_FAT12:
    if (disk_verbosity(disk) > 0 || disk_dumps(disk) != 0)
      fs_log_at(disk, part, "\nFAT12 at %u/%u/%u\n");
    part->part_type_i386 = 0x01;
    fs_set_gpt_type(part, GPT_BASIC_DATA);
    return probe_result::match;
  case UP_FAT16:
    if (disk_verbosity(disk) > 0 || disk_dumps(disk) != 0)
      fs_log_at(disk, part, "\nFAT16 at %u/%u/%u\n");
    // A volume of fewer than 65536 sectors gets 0x04. Larger ones get 0x06, or the LBA type 0x0E
    // when they end above cylinder 1024, where the table's cylinder numbers no longer reach.
    if (fs_le16(b, FAT_BOOT_TOTAL_SECTORS16) != 0)
      part->part_type_i386 = 0x04;
    else
      part->part_type_i386 = fat_last_cylinder(disk, part) > 1024 ? 0x0E : 0x06;
    fs_set_gpt_type(part, GPT_BASIC_DATA);
    return probe_result::match;
  case UP_FAT32: {
    if (disk_verbosity(disk) > 0 || disk_dumps(disk) != 0)
      fs_log_at(disk, part, "\nFAT32 at %u/%u/%u\n");
    if (backup != 0) {
      // The backup lies a fixed number of sectors behind the start of the volume, so the start is
      // moved back by that distance.
      const uint64_t distance = FAT32_BACKUP_BOOT_SECTOR * (uint64_t)bps;
      // The start would lie before the disk, and the unsigned subtraction would wrap.
      if (part->part_offset < distance)
        return probe_result::no_match;
      part->part_offset -= distance;
      // Records where the sector was found, counted from the corrected start.
      part->found_superblock_offset = distance;
    }
    // Comes after the shift, because the last cylinder depends on part_offset.
    part->part_type_i386 = fat_last_cylinder(disk, part) > 1024 ? 0x0C : 0x0B;
    // The same number the directory reader's choice tests as MAC_DOS_FAT.
    part->part_type_mac = 13;
    // Relies on set_FAT_info having filled the label above. Only a volume named exactly EFI is
    // taken for the EFI system partition.
    fs_set_gpt_type(part, strcmp(part->label, "EFI") == 0 ? GPT_EFI_SYSTEM : GPT_BASIC_DATA);
    return probe_result::match;
  }
  default:
    disk_log(disk, LOG_LEVEL_CRITICAL, "recover_FAT unknown FAT type\n");
    return probe_result::no_match;
  }
}
