// FAT entries and the repair of the FAT copies.
#include "disk/fat/fat_repair.h"

#include <cstring>
#include <vector>

#include "base/byte_write.h"
#include "disk/io/disk_log.h"
#include "disk/fat/fat_dir_layout.h"
#include "disk/fat/fat_geometry.h"
#include "disk/fat/fat_layout.h"
#include "disk/kinds/fs_checks.h"
#include "disk/kinds/probe_util.h"

namespace {

// Offset of an entry's first byte inside the FAT, and its width in bytes.
uint64_t entry_offset(int upart_type, uint64_t cluster)
{
  // A FAT12 entry takes one and a half bytes: cluster 4 starts at byte 6, cluster 5 at byte 7,
  // halfway through the byte it shares with cluster 4.
  return upart_type == UP_FAT12 ? cluster * 3 / 2 : upart_type == UP_FAT16 ? cluster * 2 : cluster * 4;
}

// A FAT12 entry touches two bytes even though it fills only twelve of their bits.
unsigned int entry_width(int upart_type) { return upart_type == UP_FAT32 ? 4 : 2; }

// The entry whose first byte is at `p` (FAT12: odd clusters use the high nibble).
uint32_t decode_entry(int upart_type, const unsigned char *p, uint64_t cluster)
{
  const uint32_t low = p[0] | ((uint32_t)p[1] << 8);
  switch (upart_type) {
  case UP_FAT12:
    // With the bytes 03 40 00 from offset 3, cluster 2 reads 0x4003 and keeps 0x003, while cluster
    // 3 reads 0x0040 one byte later and shifts it to 0x004.
    return (cluster & 1) != 0 ? low >> 4 : low & 0x0FFF;
  case UP_FAT16:
    return low;
  default:
    // Only 28 bits of a FAT32 entry are its value; the mask keeps the upper four out of
    // comparisons.
    return (low | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24)) & 0x0FFFFFFF;
  }
}

void encode_entry(int upart_type, unsigned char *p, uint64_t cluster, uint32_t value)
{
  switch (upart_type) {
  case UP_FAT12:
    if ((cluster & 1) != 0) {
      // The low nibble of this byte belongs to the even cluster before and must survive the write.
      p[0] = (unsigned char)((p[0] & 0x0F) | ((value & 0x0F) << 4));
      p[1] = (unsigned char)(value >> 4);
    } else {
      p[0] = (unsigned char)value;
      // Here the high nibble is the start of the odd cluster that follows, so it is kept.
      p[1] = (unsigned char)((p[1] & 0xF0) | ((value >> 8) & 0x0F));
    }
    return;
  case UP_FAT16:
    put_le16(p, (uint16_t)value);
    return;
  default:
    // The top four bits belong to nobody and are kept.
    value = (value & 0x0FFFFFFF) | ((uint32_t)(p[3] & 0xF0) << 24);
    put_le32(p, value);
    return;
  }
}

bool is_fat_type(int upart_type) { return upart_type == UP_FAT12 || upart_type == UP_FAT16 || upart_type == UP_FAT32; }

// Free, a cluster of the volume, the bad-cluster mark or an end of chain.
bool entry_is_valid(int upart_type, uint32_t value, uint64_t clusters)
{
  const uint32_t bad = upart_type == UP_FAT12 ? 0xFF7 : upart_type == UP_FAT16 ? 0xFFF7 : 0x0FFFFFF7;
  // With 100 clusters the valid numbers are 2 to 101. The value 1 and everything from 102 up to
  // just below the bad mark are invalid.
  return value == 0 || (value >= 2 && value < clusters + 2) || value >= bad;
}

bool read_exact(disk_desc *disk, void *buffer, uint64_t size, uint64_t offset)
{
  // A short read counts as a failure. The size passes through 32-bit types, so it must stay below
  // 2 GiB.
  return disk->pread(disk, buffer, (unsigned int)size, offset) == (int)size;
}

bool write_exact(disk_desc *disk, const void *buffer, uint64_t size, uint64_t offset)
{
  return disk->pwrite(disk, buffer, (unsigned int)size, offset) == (int)size;
}

bool read_boot(disk_desc *disk, const part_desc *part, std::vector<unsigned char> *boot)
{
  const uint32_t ss = disk_sector_size(disk);
  // Sized for at least FAT_BUFFER_SIZE bytes because fat_layout_from_boot looks at that many, even
  // if a sector is smaller. Bytes past the sector stay zero.
  boot->assign(ss > (uint32_t)FAT_BUFFER_SIZE ? ss : (uint32_t)FAT_BUFFER_SIZE, 0);
  return read_exact(disk, boot->data(), ss, part->part_offset);
}

// The entries a unit of the FAT holds: from `first` to `last` - 1.
struct fat_unit {
  uint64_t byte_offset;  // inside the FAT
  uint64_t bytes;
  // Starts at 2 or higher, since entries 0 and 1 hold the media byte and flags and would fail the
  // validity test.
  uint64_t first, last;
};

// FAT12 entries straddle sectors: its FAT (at most 6 KiB of entries) is one
// unit; FAT16 and FAT32 are checked sector by sector.
std::vector<fat_unit> fat_units(const fat_layout &l)
{
  std::vector<fat_unit> units;
  const uint64_t entries = l.clusters + 2;
  if (l.upart_type == UP_FAT12) {
    // Rounded up to whole bytes, then to whole sectors: 2849 entries need 4274 bytes, which makes
    // 9 sectors of 512 bytes.
    const uint64_t bytes = (entries * 3 + 1) / 2;
    units.push_back({0, (bytes + l.sector_size - 1) / l.sector_size * l.sector_size, 2, entries});
    return units;
  }
  const uint64_t per_sector = l.sector_size / entry_width(l.upart_type);
  for (uint64_t first = 0; first < entries; first += per_sector) {
    // The last unit stops at the final cluster, so the unused tail of its sector is not checked.
    // With 1000 FAT32 clusters and 512-byte sectors, the eighth unit covers entries 896 to 1001.
    const uint64_t last = first + per_sector < entries ? first + per_sector : entries;
    units.push_back({first * entry_width(l.upart_type), l.sector_size, first < 2 ? 2 : first, last});
  }
  return units;
}

// Entries of a unit that are invalid.
uint64_t invalid_entries(const fat_layout &l, const fat_unit &u, const unsigned char *bytes)
{
  uint64_t invalid = 0;
  for (uint64_t c = u.first; c < u.last; c++) {
    // Offsets count from the start of the FAT, while the buffer holds just this unit.
    const uint64_t at = entry_offset(l.upart_type, c) - u.byte_offset;
    if (!entry_is_valid(l.upart_type, decode_entry(l.upart_type, bytes + at, c), l.clusters))
      invalid++;
  }
  return invalid;
}

// Marks the invalid entries as free in the buffer only; the caller writes it back. Valid entries,
// and the nibbles they share with a cleared FAT12 neighbour, stay as they are.
void clear_invalid_entries(const fat_layout &l, const fat_unit &u, unsigned char *bytes)
{
  for (uint64_t c = u.first; c < u.last; c++) {
    unsigned char *p = bytes + entry_offset(l.upart_type, c) - u.byte_offset;
    if (!entry_is_valid(l.upart_type, decode_entry(l.upart_type, p, c), l.clusters))
      encode_entry(l.upart_type, p, c, 0);
  }
}

}  // namespace

// Checks a boot sector and turns it into a layout. `boot` must hold FAT_BUFFER_SIZE bytes.
// `layout` is filled only on success and stays untouched on false.
bool fat_layout_from_boot(disk_desc *disk, const part_desc *part, const unsigned char *boot, fat_layout *layout)
{
  // The check records the FAT kind in the partition it is given, so it works on a copy and the
  // caller's record keeps its own. The quiet view keeps its messages out of the log.
  part_desc copy = *part;
  disk_desc quiet = disk_quiet_view(disk);
  const bool valid = test_FAT(&quiet, boot, &copy) == 0;
  if (!valid)
    return false;
  fat_geometry g;
  if (!fat_geometry_of(boot, FAT_BUFFER_SIZE, &g))
    return false;
  layout->upart_type = copy.upart_type;
  layout->sector_size = g.sector_size;
  layout->sectors_per_cluster = g.sectors_per_cluster;
  layout->reserved = (uint32_t)g.reserved;
  layout->fats = g.fats;
  layout->dir_entries = fs_le16(fs_view(boot, FAT_BUFFER_SIZE), FAT_BOOT_ROOT_ENTRIES);
  layout->fat_length = g.fat_length;
  layout->total_sectors = g.total_sectors;
  layout->media = fs_u8(fs_view(boot, FAT_BUFFER_SIZE), FAT_BOOT_MEDIA);
  layout->data_start = g.data_start;
  layout->clusters = g.data_clusters;
  // Entries that the FAT has no room for are no clusters.
  const uint64_t room = fat_geometry_fat_entries(&g, layout->upart_type == UP_FAT12   ? 12
                                                     : layout->upart_type == UP_FAT16 ? 16
                                                                                      : 32);
  // Two of the entries name no cluster: a FAT with room for 1024 entries serves 1022 clusters at
  // most. Code that walks the FAT relies on this bound to stay inside it.
  if (room >= 2 && layout->clusters > room - 2)
    layout->clusters = room - 2;
  layout->root_cluster = copy.upart_type == UP_FAT32 ? g.root_cluster : 0;
  return true;
}

// `fat_start` is the first sector of the wanted FAT copy, counted from the partition start.
// `value` is set only when 0 is returned.
int get_fat_entry(disk_desc *disk, const part_desc *part, int upart_type, uint64_t fat_start, uint32_t cluster,
                  uint32_t *value)
{
  if (!is_fat_type(upart_type))
    return 1;
  const uint32_t ss = disk_sector_size(disk);
  const uint64_t at = entry_offset(upart_type, cluster);
  // Two sectors are read because a FAT12 entry can cross the border: cluster 341 starts at byte
  // 511 and ends in byte 512.
  std::vector<unsigned char> two(2 * (size_t)ss);
  if (!read_exact(disk, two.data(), two.size(), part->part_offset + (fat_start + at / ss) * ss))
    return 1;
  *value = decode_entry(upart_type, two.data() + at % ss, cluster);
  return 0;
}

// Reads the sector, changes the one entry and writes it back, so neighbouring entries survive.
// Only the FAT copy at `fat_start` changes; a caller that wants the copies equal has to repeat the
// call for each.
int set_next_cluster(disk_desc *disk, const part_desc *part, int upart_type, uint64_t fat_start, uint32_t cluster,
                     uint32_t value)
{
  if (!is_fat_type(upart_type)) {
    disk_log(disk, LOG_LEVEL_CRITICAL, "fat.c set_next_cluster unknown fat type\n");
    return 1;
  }
  const uint32_t ss = disk_sector_size(disk);
  const uint64_t at = entry_offset(upart_type, cluster);
  // Two sectors only when the entry straddles them.
  const uint64_t bytes = at % ss + entry_width(upart_type) > ss ? 2 * (uint64_t)ss : ss;
  const uint64_t offset = part->part_offset + (fat_start + at / ss) * ss;
  std::vector<unsigned char> sectors(2 * (size_t)ss);
  if (!read_exact(disk, sectors.data(), bytes, offset)) {
    disk_error(disk, "set_next_cluster read error\n");
    return 1;
  }
  encode_entry(upart_type, sectors.data() + at % ss, cluster, value);
  if (!write_exact(disk, sectors.data(), bytes, offset)) {
    disk_error(disk, "Write error: set_next_cluster write error\n");
    return 1;
  }
  return 0;
}

// Hands each FAT32 entry of clusters 2 to clusters + 1 to `visit` until it
// answers false; false on a read error.
template <typename Visit>
static bool walk_fat32(disk_desc *disk, const part_desc *part, uint64_t fat_start, uint64_t clusters, Visit visit)
{
  const uint32_t ss = disk_sector_size(disk);
  std::vector<unsigned char> sector(ss);
  const uint64_t entries = clusters + 2;
  // Steps by the entries of one sector, 128 for 512 bytes, so `first` falls on a sector border and
  // the sector number divides evenly.
  for (uint64_t first = 0; first < entries; first += ss / 4) {
    if (!read_exact(disk, sector.data(), ss, part->part_offset + (fat_start + first * 4 / ss) * ss))
      return false;
    // Skips entries 0 and 1 in the first sector and stops at the last cluster in the final one.
    for (uint64_t c = first < 2 ? 2 : first; c < first + ss / 4 && c < entries; c++) {
      // A visitor that has seen enough ends the walk with true, so false is left to mean a read
      // error.
      if (!visit((uint32_t)c, decode_entry(UP_FAT32, sector.data() + (c - first) * 4, c)))
        return true;
    }
  }
  return true;
}

// A chain only points forward, so the predecessor is found by searching the FAT from cluster 2 for
// an entry that names `cluster`. Returns the first match, or 0 if there is none or a read fails
// first. Each call may read the whole FAT.
uint32_t fat32_get_prev_cluster(disk_desc *disk, const part_desc *part, uint64_t fat_start, uint32_t cluster,
                                uint64_t clusters)
{
  uint32_t prev = 0;
  if (!walk_fat32(disk, part, fat_start, clusters, [&](uint32_t c, uint32_t value) {
        if (value == cluster)
          prev = c;
        // Zero can stand for "not yet found" because the walk hands out no cluster below 2.
        return prev == 0;
      }))
    disk_error(disk, "fat32_get_prev_cluster error\n");
  return prev;
}

int fat32_free_info(disk_desc *disk, const part_desc *part, uint64_t fat_start, uint64_t clusters,
                    uint32_t *next_free, uint32_t *free_count)
{
  *next_free = 0;
  *free_count = 0;
  if (!walk_fat32(disk, part, fat_start, clusters, [&](uint32_t c, uint32_t value) {
        if (value == 0) {
          // Keeps the first free cluster only; it stays 0 on a volume with none free.
          if (*next_free == 0)
            *next_free = c;
          (*free_count)++;
        }
        // The walk goes through to the end, since the count needs each entry.
        return true;
      })) {
    // The outputs then hold what was counted before the error and are not a result.
    disk_error(disk, "fat32_free_info read error\n");
    return 1;
  }
  disk_info(disk, "next_free %u, free_count %u\n", *next_free, *free_count);
  return 0;
}

// Works through the FAT unit by unit: reads all copies, grades them, and repairs where they are
// damaged or differ. An intact copy replaces the others; without one, each corrupted copy just
// loses its invalid entries. Returns 1 if the boot sector is unusable or a write fails, and units
// already repaired by then stay written.
int repair_FAT_table(disk_desc *disk, part_desc *part)
{
  const int verbose = disk_verbosity(disk);
  std::vector<unsigned char> boot;
  fat_layout l;
  if (!read_boot(disk, part, &boot) || !fat_layout_from_boot(disk, part, boot.data(), &l)) {
    disk_error(disk, "Boot sector not valid, can't check FAT.\n");
    return 1;
  }
  if (verbose > 0)
    disk_info(disk, "repair_FAT_table cluster=2..%lu\n", (unsigned long)(l.clusters + 1));
  bool mismatch_seen = false;
  for (const fat_unit &u : fat_units(l)) {
    std::vector<std::vector<unsigned char>> copies(l.fats, std::vector<unsigned char>(u.bytes));
    std::vector<int> state(l.fats);  // 0 unreadable, 1 corrupted, 2 good
    unsigned int unreadable = 0, corrupted = 0, good = 0;
    int good_fat = -1;
    for (unsigned int f = 0; f < l.fats; f++) {
      const uint64_t offset =
          part->part_offset + (l.reserved + f * l.fat_length) * l.sector_size + u.byte_offset;
      if (!read_exact(disk, copies[f].data(), u.bytes, offset)) {
        state[f] = 0;
        unreadable++;
      } else if (invalid_entries(l, u, copies[f].data()) != 0) {
        state[f] = 1;
        corrupted++;
      } else {
        state[f] = 2;
        good++;
        // The lowest-numbered good copy becomes the source, so when two valid copies disagree the
        // first one wins.
        if (good_fat < 0)
          good_fat = (int)f;
      }
    }
    // A copy that is unreadable or corrupted is reason enough; the contents are compared only when
    // all are good.
    bool mismatch = good != l.fats;
    // Copies can each be valid and still differ, for instance when an update reached only one of
    // them.
    for (unsigned int f = 1; f < l.fats && !mismatch; f++)
      mismatch = copies[f] != copies[0];
    if (!mismatch)
      continue;
    mismatch_seen = true;
    const uint64_t sector = u.byte_offset / l.sector_size;
    if (verbose > 0)
      disk_info(disk, "nbr_fat_unreadable %u, nbr_fat_corrupted %u, nbr_fat_ok %u, good_fat_nbr %d, fat_mismatch %u\n",
                unreadable, corrupted, good, good_fat + 1, 1U);
    for (unsigned int f = 0; f < l.fats; f++) {
      std::vector<unsigned char> fixed = copies[f];
      if (good_fat >= 0) {
        // The source itself and copies equal to it need no write.
        if ((int)f == good_fat || copies[f] == copies[good_fat])
          continue;
        fixed = copies[good_fat];
        disk_info(disk, "repair_FAT_table: correcting FAT%u (sector %lu) using FAT%u\n", f + 1, (unsigned long)sector,
                  (unsigned int)good_fat + 1);
      } else {
        // With no good copy, an unreadable one is left alone: there are no contents to correct.
        if (state[f] != 1)
          continue;
        // Each copy is mended from its own contents and not merged with the others, so they may
        // still differ afterwards.
        clear_invalid_entries(l, u, fixed.data());
        disk_info(disk, "repair_FAT_table: correcting FAT%u (sector %lu)\n", f + 1, (unsigned long)sector);
      }
      const uint64_t offset =
          part->part_offset + (l.reserved + f * l.fat_length) * l.sector_size + u.byte_offset;
      if (!write_exact(disk, fixed.data(), u.bytes, offset)) {
        disk_error(disk, "repair_FAT_table: write failed.\n");
        return 1;
      }
    }
  }
  if (!mismatch_seen)
    disk_info(disk, "FATs seems Ok, nothing to do.\n");
  if (disk->sync != nullptr)
    disk->sync(disk);
  return 0;
}

// A short-name entry as a directory holds it: name bytes a FAT name may
// have, no reserved attribute bits. Long-name parts and deleted entries pass.
static bool is_dir_entry_plausible(const unsigned char *e)
{
  const uint8_t attributes = fat_entry_u8(e, FAT_SHORT_ATTRIBUTES);
  // Long-name parts hold other data where a short name would be, and a deleted entry has lost its
  // first byte, so the name test can't apply to them.
  if (fat_entry_u8(e, FAT_SHORT_NAME) == FAT_ENTRY_DELETED || attributes == FAT_ATTR_LONG_NAME)
    return true;
  if ((attributes & FAT_ATTR_RESERVED) != 0)
    return false;
  for (int i = 0; i < FAT_SHORT_NAME_SIZE; i++) {
    const unsigned char c = fat_entry_u8(e, FAT_SHORT_NAME + i);
    // Control characters are refused except 0x05 in first place, which stands for a real 0xE5, the
    // byte that otherwise marks a deleted entry. Zero is caught here too, before strchr would
    // match it to the end of its string.
    if ((c < 0x20 && !(i == 0 && c == FAT_ENTRY_KANJI_E5)) || strchr("\"*+,/:;<=>?[\\]|", c) != nullptr)
      return false;
  }
  return true;
}

// Reads the fixed root directory and counts the entries up to the end mark or the first
// implausible one; it writes nothing. Deleted entries and long-name parts count as well. Returns
// -1 if the boot sector or a root sector can't be used.
int FAT_init_rootdir(disk_desc *disk, part_desc *part)
{
  const int verbose = disk_verbosity(disk);
  std::vector<unsigned char> boot;
  fat_layout l;
  if (!read_boot(disk, part, &boot)) {
    disk_error(disk, "FAT_init_rootdir: Can't read boot sector\n");
    return -1;
  }
  // The root of a FAT32 is a cluster chain and not a fixed area, so the calculation below would
  // not fit it.
  if (!fat_layout_from_boot(disk, part, boot.data(), &l) || l.upart_type == UP_FAT32)
    return -1;
  const uint64_t root_start = l.reserved + l.fats * l.fat_length;
  // The root directory fills the space between the last FAT and cluster 2, 32 sectors for 512
  // entries at 512 bytes per sector.
  const uint64_t root_sectors = l.data_start - root_start;
  std::vector<unsigned char> sector(l.sector_size);
  int passed = 0;
  for (uint64_t s = 0; s < root_sectors; s++) {
    if (!read_exact(disk, sector.data(), l.sector_size, part->part_offset + (root_start + s) * l.sector_size)) {
      disk_error(disk, "FAT_init_rootdir: read error at sector %lu\n", (unsigned long)(root_start + s));
      return -1;
    }
    for (uint32_t at = 0; at + FAT_DIR_ENTRY_SIZE <= l.sector_size; at += FAT_DIR_ENTRY_SIZE) {
      // The end mark closes the directory, so the sectors behind it are not read.
      if (fat_entry_u8(sector.data() + at, FAT_SHORT_NAME) == FAT_ENTRY_END) {
        if (verbose > 0)
          disk_info(disk, "FAT_init_rootdir: no need to reset the root directory\n");
        return passed;
      }
      if (!is_dir_entry_plausible(sector.data() + at)) {
        disk_info(disk, "FAT_init_rootdir: bad entry %d in the root directory\n", passed);
        return passed;
      }
      passed++;
    }
  }
  if (verbose > 0)
    disk_info(disk, "FAT_init_rootdir: no need to reset the root directory\n");
  return passed;
}
