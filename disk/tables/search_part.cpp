/*
 * Walks a disk upward through chosen byte positions, runs signature probes there and gathers the
 * matches into a partition list. search_part derives geometry and limits, then build_tries and
 * build_steps lay out the positions. Each round sends one location through probe_location and asks
 * next_location for the nearest later one. A match passes through run_phase and take_answer to
 * handle_find, which stores it and feeds new positions back into the walk. These steps share one
 * search_state, whose kind, sizes and boundary must be set before the positions are built.
 * search_part_finish later rounds the ends of such a list.
 */
#include "disk/tables/search_part.h"

#include <cstdlib>
#include <set>
#include <vector>

#include "base/alloc.h"
#include "disk/io/disk_log.h"
#include "disk/kinds/fs_checks.h"
#include "disk/tables/partition.h"
#include "disk/tables/partition_internal.h"
#include "disk/kinds/probe_util.h"
#include "disk/text/screen.h"
#include "disk/tables/search_type.h"

namespace {

const uint64_t MIB = 1 << 20;
const size_t OFFSET_LIST_LIMIT = 1023;
// On a disk under 2 GiB the walk stops this far from the end: no probe fits.
const uint64_t SMALL_DISK = 2ULL << 30;
const uint64_t SMALL_DISK_MARGIN = 0xAE00;
// The group-3 backup superblock of an ext2 volume of 1, 2 and 4 KiB blocks.
const uint64_t EXT2_BACKUPS[] = {25166848, 100663296, 402653184};
const uint64_t RAID_EXTRA_LAST = 4390912;
const unsigned int EXFAT_BACKUP_SECTOR = 12;

enum table_kind { KIND_INTEL, KIND_GPT, KIND_MAC, KIND_SUN, KIND_XBOX, KIND_OTHER };

// The table kind is told by comparing the arch pointer with the one each getter returns. Anything
// not listed here becomes KIND_OTHER, which search_part walks from byte 0.
table_kind kind_of(const disk_desc *disk)
{
  if (disk->arch == get_arch_i386())
    return KIND_INTEL;
  if (disk->arch == get_arch_gpt())
    return KIND_GPT;
  if (disk->arch == get_arch_mac())
    return KIND_MAC;
  if (disk->arch == get_arch_sun())
    return KIND_SUN;
  if (disk->arch == get_arch_xbox())
    return KIND_XBOX;
  return KIND_OTHER;
}

// Sorted distinct positions still to visit; at most 1023 are kept.
struct offset_list {
  std::set<uint64_t> positions;
  void add(uint64_t position)
  {
    // Once the set is full, new positions are dropped without notice. Room comes back as take
    // erases the positions the walk has passed.
    if (positions.size() < OFFSET_LIST_LIMIT)
      positions.insert(position);
  }
  // True when `location` is the first pending position; smaller ones are dropped.
  bool take(uint64_t location)
  {
    while (!positions.empty() && *positions.begin() < location)
      positions.erase(positions.begin());
    // A matched position stays in the set. next_after skips it through upper_bound, and a later
    // take with a larger location erases it.
    return !positions.empty() && *positions.begin() == location;
  }
  bool next_after(uint64_t location, uint64_t *next) const
  {
    auto found = positions.upper_bound(location);
    if (found == positions.end())
      return false;
    *next = *found;
    return true;
  }
};

// An endless series of positions, step bytes apart. next_location moves next forward as the walk
// passes it, so step must not be zero.
struct step_entry {
  uint64_t next;
  uint64_t step;
};

struct search_state {
  disk_desc *disk;
  int fast_mode;
  int search_1mib;
  table_kind kind;
  uint32_t sector_size;
  // Track and cylinder are lengths in bytes, not sector or cylinder counts.
  uint64_t track;
  uint64_t cylinder;
  // Lowest start a partition may have under this table kind. The walk begins here, and handle_find
  // rejects a match that starts earlier.
  uint64_t first;
  uint64_t boundary;
  // The walk runs while the location is below this value, so take_answer ends it by setting the
  // location to walk_end.
  uint64_t walk_end;
  uint64_t disk_limit;
  offset_list tries;
  offset_list raid;
  std::vector<step_entry> steps;
  part_list_node *found;
  // Matches that end past disk_limit and were not cut back. They serve the closing hint and are
  // freed by search_part, not returned.
  part_list_node *beyond;
  bool stop;
};

// A head count of zero is read as 1, as sectors does for its own count. Track and cylinder lengths
// are used as divisors and must not become zero.
uint32_t heads(const disk_desc *disk)
{
  return disk->chs_geometry.heads_per_cylinder != 0 ? disk->chs_geometry.heads_per_cylinder : 1;
}

uint32_t sectors(const disk_desc *disk)
{
  return disk->chs_geometry.sectors_per_head != 0 ? disk->chs_geometry.sectors_per_head : 1;
}

void add_step(search_state *s, uint64_t next, uint64_t step)
{
  if (step != 0)
    s->steps.push_back(step_entry{next, step});
}

void build_steps(search_state *s)
{
  const uint64_t ss = s->sector_size;
  const bool intel = s->kind == KIND_INTEL;
  // Below mode 2 the starts are limited to the first three heads of each cylinder. With 63 sectors
  // of 512 bytes and 255 heads these are 0, 32256 and 64512, then the same again 8225280 bytes
  // later. From mode 2 on, each track start is visited.
  if (intel && s->fast_mode < 2) {
    for (uint64_t h = 0; h < 3; h++)
      add_step(s, h * s->track, s->cylinder);
  } else if (intel) {
    add_step(s, 0, s->track);
  } else {
    add_step(s, 0, s->boundary);
  }
  if (s->search_1mib)
    add_step(s, 0, MIB);
  // Mode 0 looks for partition starts alone. The positions added below are those of backup copies,
  // which probe_location also skips in that mode.
  if (s->fast_mode == 0)
    return;
  if (intel) {
    // Six sectors past a track start is sector 7 when counted from 1, the sector backup_position
    // asks for before search_FAT_backup runs.
    for (uint64_t h = 0; h < 3; h++)
      add_step(s, h * s->track + 6 * ss, s->cylinder);
  } else {
    add_step(s, 3072, s->boundary);
  }
  if (s->search_1mib)
    add_step(s, 3072, MIB);
  // The last sector of each cylinder, where last_sector_position lets the NTFS and HFS backup
  // finders run.
  if (intel)
    add_step(s, s->cylinder - ss, s->cylinder);
  else
    add_step(s, s->boundary - 512, s->boundary);
  if (s->search_1mib)
    add_step(s, MIB - 512, MIB);
  for (uint64_t b : EXT2_BACKUPS) {
    if (intel) {
      // A volume starting at head h of some cylinder has its backup b bytes later, so the series
      // begins at b + h * track and repeats per cylinder.
      for (uint64_t h = 0; h < 3; h++)
        add_step(s, b + h * s->track, s->cylinder);
    } else {
      add_step(s, b, s->boundary);
    }
  }
}

void build_tries(search_state *s, const part_list_node *seed)
{
  const uint64_t ss = s->sector_size;
  // The seed's own starts are visited even when they fall on no regular step, so a partition with
  // an odd start is still probed.
  for (const part_list_node *node = seed; node != nullptr; node = node->next)
    s->tries.add(node->part->part_offset);
  if (s->kind == KIND_MAC || s->kind == KIND_INTEL)
    s->tries.add(2 * ss + 16384);
  if (s->kind != KIND_INTEL)
    return;
  s->tries.add(MIB);
  for (uint64_t sector : {32, 63, 1008, 1071, 15120, 15183, 16065, 16128})
    s->tries.add(sector * ss);
  // These counts use the disk's real track length, while the sector numbers above are fixed. With
  // 63 sectors per track both give the same positions (16 * 63 = 1008, 255 * 63 = 16065), and the
  // set keeps one of each.
  for (uint64_t t : {16, 17, 240, 241, 255, 256})
    s->tries.add(t * s->track);
}

// Sector (from 1) and head of a position, as the Intel rules read them.
bool on_head_sector(const search_state *s, uint64_t position, uint32_t sector)
{
  // Below mode 2 only heads 0 to 2 qualify, the same three heads that build_steps lays out.
  return offset_to_sector(s->disk, position) == sector && (s->fast_mode >= 2 || offset_to_head(s->disk, position) < 3);
}

// Where a backup finder runs: `sector` of a track (Intel) or `distance`
// bytes past a boundary.
bool backup_position(const search_state *s, uint64_t location, uint32_t sector, uint64_t distance)
{
  if (s->kind == KIND_INTEL)
    return on_head_sector(s, location, sector) || (s->search_1mib && location % MIB == distance);
  return location % s->boundary == distance;
}

// Intel disks need the last sector of a track, and below mode 2 also the last head of the
// cylinder. With search_1mib the final 512 bytes of a MiB qualify too. Other kinds measure from
// the end of a boundary unit.
bool last_sector_position(const search_state *s, uint64_t location)
{
  if (s->kind == KIND_INTEL) {
    if (offset_to_sector(s->disk, location) == sectors(s->disk) &&
        (s->fast_mode >= 2 || offset_to_head(s->disk, location) == heads(s->disk) - 1))
      return true;
    return s->search_1mib && (location + 512) % MIB == 0;
  }
  return (location + 512) % s->boundary == 0;
}

// The record must be cleared before each probe, because a probe may have changed its start, size
// or type even without a match.
void reset_probe(const search_state *s, part_desc *part, uint64_t location)
{
  part_desc_reset(part, s->disk->arch);
  part->part_offset = location;
  part->part_size = 0;
}

// Another partition often starts right behind the one found, or one track further on. If the end
// is not on a track edge, the next edge and the one after it are added too: with a track of 32256
// bytes, an end at 100000 adds 129024 and 161280.
void add_try_offsets_after(search_state *s, const part_desc *part)
{
  const uint64_t end = part->part_offset + part->part_size;
  s->tries.add(end);
  s->tries.add(end + s->track);
  if (end % s->track != 0) {
    const uint64_t next = (end / s->track + 1) * s->track;
    s->tries.add(next);
    s->tries.add(next + s->track);
  }
}

// Guesses where an md superblock could lie if the found volume were spread over n members, for n
// from 6 down to 1. The member size is rounded up to 64 KiB units and the guess lies two units
// before that end: 1 GiB with n = 1 and no extra gives 16384 units and the offset 16382 * 65536.
void add_raid_offsets(search_state *s, const part_desc *part)
{
  for (uint64_t n = 6; n >= 1 && !s->stop; n--) {
    // The extra runs from 0 to 67 units inclusive, so each n yields up to 68 guesses.
    for (uint64_t extra = 0; extra <= RAID_EXTRA_LAST; extra += 65536) {
      const uint64_t units = (part->part_size / n + extra + 65535) / 65536;
      // With fewer than two units the subtraction would wrap around to a huge offset.
      if (units >= 2)
        s->raid.add(part->part_offset + (units - 2) * 65536);
    }
  }
}

// What a phase found at `*location`; may move the location on.
void handle_find(search_state *s, part_desc *part, uint64_t *location)
{
  part->status = STATUS_DELETED;
  disk_log_partition(s->disk, part);
  disk_screen_line(s->disk, PART_LINE_STATUS, part);
  // A match is dropped if the table kind has no name for its type, if it is shorter than 2 bytes,
  // or if it starts before the first allowed position.
  if (!s->disk->arch->is_type_known(part) || part->part_size < 2 || part->part_offset < s->first) {
    if (disk_verbosity(s->disk) > 0)
      disk_warning(s->disk, "Partition not added.\n");
    return;
  }
  // An md member found here does not trigger guesses for further superblocks; other finds do.
  if (part->upart_type != UP_MD && part->upart_type != UP_MD1)
    add_raid_offsets(s, part);
  const uint64_t ss = s->sector_size;
  // A size read off the disk can run past 64 bits: such a partition is past the disk.
  const bool wraps = part->part_offset > UINT64_MAX - part->part_size;
  const uint64_t last = wraps ? UINT64_MAX : part->part_offset + part->part_size - 1;
  // The part passed in lives on run_phase's stack, so the list needs a record of its own.
  part_desc *copy = part_desc_new(s->disk->arch);
  if (copy == nullptr)
    return;
  part_desc_copy(copy, part);
  // One that starts on the disk is what is left of a partition whose end the
  // disk (or an image of its readable start) no longer holds: it is kept, cut
  // back to the disk's end, and its text says so.
  if (last >= s->disk->disk_size && part_clip_to_medium(copy, s->disk->disk_size)) {
    disk_warning(s->disk, "This partition ends after the disk limits; it is kept up to the end of the disk.\n");
  } else if (last >= s->disk_limit) {
    // Returning from this branch also means that no positions are added behind the partition and
    // the walk does not jump. A match that ends past disk_size, could not be cut back and still
    // ends below disk_limit does not come here and is listed uncut.
    s->beyond = insert_or_free(s->beyond, copy);
    if (disk_verbosity(s->disk) > 0)
      disk_warning(s->disk, "This partition ends after the disk limits. (start=%lu, size=%lu, end=%lu, disk end=%lu)\n",
                  (unsigned long)(part->part_offset / ss), (unsigned long)(part->part_size / ss),
                  (unsigned long)(last / ss), (unsigned long)(s->disk_limit / ss));
    else
      disk_warning(s->disk, "This partition ends after the disk limits.\n");
    return;
  }
  s->found = insert_or_free(s->found, copy);
  add_try_offsets_after(s, part);
  // In mode 0 the walk skips the inside of a find by moving to its last sector. A partition at 1
  // MiB of 1 MiB length moves it to 2096640 with 512-byte sectors, and its end at 2097152 is
  // already among the tries.
  const uint64_t last_sector = last - last % ss;
  if (s->fast_mode == 0 && last_sector > *location)
    *location = last_sector;
}

// One probe's answer: false when the walk must end (a read error at the medium's end).
bool take_answer(search_state *s, probe_result answer, part_desc *part, uint64_t *location)
{
  // A read error below real_size counts as a bad spot and the walk goes on. At or past real_size
  // it means the medium has ended, so the location is pushed to walk_end and the remaining phases
  // are skipped.
  if (answer == probe_result::read_error && *location >= s->disk->real_size) {
    *location = s->walk_end;
    return false;
  }
  if (answer == probe_result::match)
    handle_find(s, part, location);
  return true;
}

// An md superblock at the location: the member starts before it.
probe_result raid_probe(disk_desc *disk, unsigned char *buffer, part_desc *part)
{
  if (!fs_read(disk, buffer, MD_BUFFER_SIZE, part->part_offset))
    return probe_result::read_error;
  // The superblock is tried in both byte orders before recover_MD fills in the record.
  probe_result answer = test_MD(disk, buffer, part);
  if (answer == probe_result::no_match)
    answer = test_MD_be(disk, buffer, part);
  if (answer == probe_result::match)
    answer = recover_MD(disk, buffer, part);
  if (answer != probe_result::match)
    return answer;
  const uint64_t superblock = part->part_offset;
  uint64_t back;
  if (part->upart_type == UP_MD) {
    // For UP_MD the superblock sits in the last full 64 KiB unit of the member. A size of 1000000
    // holds 15 units, so the member starts 14 * 65536 = 917504 bytes before the superblock.
    back = part->part_size / 65536 * 65536;
    back = back >= 65536 ? back - 65536 : 0;
  } else {
    const uint64_t sectors = md_super_offset(buffer);
    // Comparing in sectors first keeps the multiplication below from overflowing and the start
    // from falling below zero.
    if (sectors > superblock / 512)
      return probe_result::no_match;
    back = sectors * 512;
  }
  if (back > superblock)
    return probe_result::no_match;
  part->part_offset = superblock - back;
  return probe_result::match;
}

probe_result ext2_backup_probe(disk_desc *disk, unsigned char *buffer, part_desc *part)
{
  if (!fs_read(disk, buffer, EXT2_BUFFER_SIZE, part->part_offset))
    return probe_result::read_error;
  // Group 0 marks the primary superblock, which says nothing about a backup's distance from the
  // start.
  if (ext2_block_group(buffer) == 0)
    return probe_result::no_match;
  return recover_EXT2(disk, buffer, part);
}

typedef probe_result (*probe_fn)(disk_desc *disk, unsigned char *buffer, part_desc *part);

// Runs one phase's probe at the location with a fresh record; false when the walk ends.
bool run_phase(search_state *s, probe_fn probe, unsigned char *buffer, uint64_t *location)
{
  // A match does not end the round: later phases still run with a new record, so one location can
  // yield several partitions.
  part_desc part;
  reset_probe(s, &part, *location);
  const probe_result answer = probe(s->disk, buffer, &part);
  return take_answer(s, answer, &part, location);
}

// Every phase of one location, in order; false when the walk ends.
bool probe_location(search_state *s, uint64_t *location, bool interesting, bool raid, unsigned char *buffer)
{
  const uint64_t at = *location;
  if (interesting && !run_phase(s, search_type_2, buffer, location))
    return false;
  // Outside mode 2 and above, the md probe is limited to the positions guessed by
  // add_raid_offsets.
  if ((raid || s->fast_mode >= 2) && !run_phase(s, raid_probe, buffer, location))
    return false;
  if (s->fast_mode != 0) {
    if (backup_position(s, at, 7, 3072) && !run_phase(s, search_FAT_backup, buffer, location))
      return false;
    if (backup_position(s, at, 13, 6144) && !run_phase(s, search_EXFAT_backup, buffer, location))
      return false;
    if (last_sector_position(s, at)) {
      if (!run_phase(s, search_NTFS_backup, buffer, location) || !run_phase(s, search_HFS_backup, buffer, location))
        return false;
    }
    for (uint64_t b : EXT2_BACKUPS) {
      if (at < b)
        continue;
      // On Intel disks the implied start, at - b, must be an allowed track start. With 63 sectors
      // of 512 bytes, 25199104 - 25166848 = 32256 is sector 1 of head 1 and passes. The check
      // above keeps this subtraction from wrapping.
      const bool place = s->kind == KIND_INTEL ? on_head_sector(s, at - b, 1) : at % s->boundary == 0;
      if (place && !run_phase(s, ext2_backup_probe, buffer, location))
        return false;
    }
  }
  // Positions visited only for a backup or an md superblock skip the remaining start probes, which
  // saves six reads at each.
  if (!interesting)
    return true;
  for (probe_fn probe : {search_type_1, search_type_0, search_type_8, search_type_16, search_type_64,
                         search_type_128}) {
    if (!run_phase(s, probe, buffer, location))
      return false;
  }
  return true;
}

// The walk of a small disk ends short of its end, where the other probes
// would read past it; the NTFS backup in a volume's last sector needs only
// that sector, and a volume that ends with the disk (an image of one
// partition) whose boot sector is gone has nothing else to be found by.
void probe_small_disk_tail(search_state *s, uint64_t location, unsigned char *buffer)
{
  const uint64_t ss = s->sector_size;
  for (uint64_t at = location - location % ss; at + NTFS_BUFFER_SIZE <= s->disk->real_size && !s->stop; at += ss) {
    if (!last_sector_position(s, at))
      continue;
    // The probe gets a copy, because in mode 0 a match moves the location it is given and would
    // upset this loop's count.
    uint64_t probed = at;
    if (!run_phase(s, search_NTFS_backup, buffer, &probed))
      return;
  }
}

uint64_t next_location(search_state *s, uint64_t location)
{
  uint64_t next = UINT64_MAX;
  for (step_entry &entry : s->steps) {
    // Moves the series to its first position strictly after the location, even when several steps
    // were jumped. From 0 with a step of 1 MiB, a location of 1.5 MiB gives 2 MiB, and so does a
    // location of exactly 1 MiB.
    if (entry.next <= location)
      entry.next += ((location - entry.next) / entry.step + 1) * entry.step;
    next = min_u64(next, entry.next);
  }
  uint64_t pending;
  if (s->tries.next_after(location, &pending))
    next = min_u64(next, pending);
  if (s->raid.next_after(location, &pending))
    next = min_u64(next, pending);
  // With no later candidate the walk still advances by one sector, so it cannot stand still.
  return next != UINT64_MAX && next > location ? next : location + s->sector_size;
}

// An NTFS volume found through its backup may have its own boot sector a
// little before the place the backup gives.
void ntfs_post_pass(search_state *s, unsigned char *buffer)
{
  // The starts are copied out first, because the loop below inserts into the same list it would
  // otherwise be walking.
  std::vector<uint64_t> starts;
  for (const part_list_node *node = s->found; node != nullptr; node = node->next)
    if (node->part->upart_type == UP_NTFS && node->part->found_superblock_offset != 0)
      starts.push_back(node->part->part_offset);
  for (uint64_t start : starts) {
    // Tries 32 sectors of 512 bytes, from 16384 bytes before the start up to 512 bytes before it.
    // Distances that would pass the start of the disk are skipped.
    for (uint64_t back = 32; back >= 1; back--) {
      if (back * 512 > start)
        continue;
      part_desc part;
      reset_probe(s, &part, start - back * 512);
      if (!fs_read(s->disk, buffer, NTFS_BUFFER_SIZE, part.part_offset) ||
          recover_NTFS(s->disk, buffer, &part, 0) != probe_result::match)
        continue;
      // These are handle_find's acceptance rules, except that a volume ending past the limit is
      // dropped and not kept for the hint. The overflow test must precede the sum.
      if (!s->disk->arch->is_type_known(&part) || part.part_size < 2 || part.part_offset < s->first ||
          part.part_offset > UINT64_MAX - part.part_size || part.part_offset + part.part_size - 1 >= s->disk_limit)
        continue;
      part.status = STATUS_DELETED;
      part_desc *copy = part_desc_new(s->disk->arch);
      if (copy == nullptr)
        continue;
      part_desc_copy(copy, &part);
      s->found = insert_or_free(s->found, copy);
    }
  }
}

void hint_disk_too_small(const search_state *s)
{
  uint64_t largest = 0;
  int count = 0;
  for (const part_list_node *node = s->beyond; node != nullptr; node = node->next, count++) {
    const part_desc *part = node->part;
    // An end that would wrap past 64 bits is taken as the largest value, so it still counts as the
    // largest end.
    const uint64_t end = part->part_offset > UINT64_MAX - part->part_size ? UINT64_MAX
                                                                            : part->part_offset + part->part_size;
    largest = max_u64(largest, end);
  }
  disk_warning(s->disk, "%s\n", s->disk->description(s->disk));
  disk_warning(s->disk, "Check the harddisk size: HD jumpers settings, BIOS detection...\n");
  if (s->disk->disk_size <= (1ULL << 27) && largest >= (1ULL << 27))
    disk_warning(s->disk, "Hint: update Windows to support LBA48 (minimum: W2K SP4 or XP SP1)");
  // Two buffers are needed because both texts are arguments of one call.
  char disk_text[100];
  char end_text[100];
  disk_warning(s->disk, "The harddisk (%s) seems too small! (< %s)\n", size_to_unit_text(s->disk->disk_size, disk_text),
              size_to_unit_text(largest, end_text));
  disk_warning(s->disk, count > 1 ? "The following partitions can't be recovered:\n"
                        : "The following partition can't be recovered:\n");
  for (const part_list_node *node = s->beyond; node != nullptr; node = node->next)
    disk_log_partition(s->disk, node->part);
}

}  // namespace

// The start is not adjusted here, unlike in search_EXFAT_backup: the record keeps the start that
// recover_FAT leaves in it.
probe_result search_FAT_backup(disk_desc *disk, unsigned char *buffer, part_desc *part)
{
  if (!fs_read(disk, buffer, FAT_BUFFER_SIZE, part->part_offset))
    return probe_result::read_error;
  const probe_result found = recover_FAT(disk, buffer, part, 1);
  if (found != probe_result::match)
    return found;
  bounded_snprintf(part->info, sizeof part->info, "%s", "FAT found using backup sector!");
  return probe_result::match;
}

probe_result search_EXFAT_backup(disk_desc *disk, unsigned char *buffer, part_desc *part)
{
  if (!fs_read(disk, buffer, EXFAT_BUFFER_SIZE, part->part_offset))
    return probe_result::read_error;
  const probe_result found = recover_EXFAT(disk, buffer, part);
  if (found != probe_result::match)
    return found;
  // The backup boot sector is sector 12 of the volume, in the volume's own
  // sector size (2^9 to 2^12 bytes).
  const unsigned int shift = exfat_sector_shift(buffer);
  // With 512-byte sectors the distance is 12 * 512 = 6144, and with 4096-byte sectors 49152. A
  // shift outside 9 to 12 is treated as 9, which also bounds the shift operation.
  const uint64_t distance = (uint64_t)EXFAT_BACKUP_SECTOR << (shift >= 9 && shift <= 12 ? shift : 9);
  // A backup closer to the disk's start than this distance cannot belong to a volume on the disk.
  if (part->part_offset < distance)
    return probe_result::no_match;
  part->part_offset -= distance;
  part->found_superblock_offset = distance;
  bounded_snprintf(part->info, sizeof part->info, "%s", "EXFAT found using backup sector!");
  return probe_result::match;
}

probe_result search_NTFS_backup(disk_desc *disk, unsigned char *buffer, part_desc *part)
{
  if (!fs_read(disk, buffer, NTFS_BUFFER_SIZE, part->part_offset))
    return probe_result::read_error;
  return recover_NTFS(disk, buffer, part, 1);
}

probe_result search_HFS_backup(disk_desc *disk, unsigned char *buffer, part_desc *part)
{
  if (!fs_read(disk, buffer, HFS_BUFFER_SIZE, part->part_offset))
    return probe_result::read_error;
  // Both kinds are tested on the same buffer, HFS first, so the sector is read once by this
  // function.
  if (recover_HFS(disk, buffer, part, 1) == probe_result::match) {
    bounded_snprintf(part->info, sizeof part->info, "%s", "HFS found using backup sector!");
    return probe_result::match;
  }
  if (recover_HFSP(disk, buffer, part, 1) == probe_result::match) {
    bounded_snprintf(part->info, sizeof part->info, "%s", "HFS+ found using backup sector!");
    return probe_result::match;
  }
  // A read error inside either recover call also ends up as no match, so it cannot end the walk.
  return probe_result::no_match;
}

part_list_node *search_part(disk_desc *disk, const part_list_node *seed, int fast_mode, int search_1mib,
                            const read_gate *gate, search_progress_fn progress, void *user)
{
  search_state s{};
  s.disk = disk;
  s.fast_mode = fast_mode;
  s.search_1mib = search_1mib;
  s.kind = kind_of(disk);
  s.sector_size = disk_sector_size(disk);
  s.track = (uint64_t)sectors(disk) * s.sector_size;
  s.cylinder = heads(disk) * s.track;
  // Rounds up to a cylinder edge beyond the disk's size. With cylinders of 8225280 bytes, a disk
  // of 10000000 bytes is walked to 16450560, or to real_size if that is larger.
  s.walk_end = max_u64((disk->disk_size / s.cylinder + 1) * s.cylinder, disk->real_size);
  s.disk_limit = max_u64(disk->disk_size, chs_size_bytes(s.sector_size, &disk->chs_geometry));
  switch (s.kind) {
  case KIND_INTEL:
    s.first = s.sector_size;
    s.boundary = s.sector_size;
    break;
  case KIND_GPT:
    // Two sectors for the protective MBR and the GPT header plus 16384 bytes of entries: 17408
    // with 512-byte sectors, which is sector 34.
    s.first = 2 * s.sector_size + 16384;
    s.boundary = s.sector_size;
    break;
  case KIND_MAC:
    s.first = s.boundary = 4096;
    break;
  case KIND_SUN:
    s.first = s.boundary = s.cylinder;
    break;
  case KIND_XBOX:
    s.first = 2048;
    s.boundary = s.sector_size;
    break;
  case KIND_OTHER:
    s.first = 0;
    s.boundary = s.sector_size;
    break;
  }
  build_tries(&s, seed);
  screen_buffer_reset(s.disk->messages.screen);
  disk_info(disk, "\nsearch_part()\n");
  disk_info(disk, "%s\n", disk->description(disk));
  build_steps(&s);

  // All phases share this buffer and overwrite it, so nothing may rely on its content after a
  // probe returns. Without it the loop is never entered.
  unsigned char *buffer = static_cast<unsigned char *>(checked_malloc(SEARCH_TYPE_BUFFER_SIZE));
  if (buffer == nullptr)
    s.stop = true;
  const uint32_t cylinders = disk->chs_geometry.cylinders != 0 ? disk->chs_geometry.cylinders : 1;
  // No 32-bit cylinder number equals this value, so the first location reports progress too.
  uint64_t reported = UINT64_MAX;
  for (uint64_t location = s.first; !s.stop && location < s.walk_end;) {
    const uint32_t cylinder = offset_to_cylinder(disk, location);
    if (cylinder != reported) {
      reported = cylinder;
      // The callback runs before the gate section is opened. When it asks to stop, the current
      // location is still probed before the loop ends.
      if (progress(cylinder / (double)cylinders, user) != 0)
        s.stop = true;
    }
    {
      read_gate_section inside(gate);
      // Both take calls run at every location, whatever else makes it interesting, because they
      // also discard the positions already passed.
      bool interesting = s.tries.take(location);
      if (s.kind == KIND_INTEL)
        interesting = interesting || on_head_sector(&s, location, 1) || (search_1mib && location % MIB == 0);
      else
        interesting = interesting || location % s.boundary == 0;
      const bool raid = s.raid.take(location);
      if (disk->real_size < SMALL_DISK && location + SMALL_DISK_MARGIN > disk->real_size) {
        probe_small_disk_tail(&s, location, buffer);
        s.stop = true;
        break;
      }
      // The result can be ignored: when it is false the location has already been set to walk_end,
      // which the test below catches.
      probe_location(&s, &location, interesting, raid, buffer);
    }
    if (s.stop || location >= s.walk_end)
      break;
    location = next_location(&s, location);
  }
  if (fast_mode != 0 && !s.stop)
    ntfs_post_pass(&s, buffer);
  free(buffer);
  if (s.stop)
    disk_info(disk, "Search for partition aborted\n");
  if (s.beyond != nullptr) {
    hint_disk_too_small(&s);
    part_list_free(s.beyond);
  }
  return s.found;
}

part_list_node *search_part_finish(disk_desc *disk, part_list_node *list, int align_mode)
{
  const table_kind kind = kind_of(disk);
  const uint64_t ss = disk_sector_size(disk);
  const uint64_t track = (uint64_t)sectors(disk) * ss;
  // The head count the found partitions agree on, not the disk's guess:
  // rounding a 32-head disk's partitions to 255-head cylinders runs each
  // into the next.
  uint64_t found_heads = heads(disk);
  if (kind == KIND_INTEL || kind == KIND_SUN) {
    const unsigned int best = get_geometry_from_list_part(disk, list);
    // A zero answer means no head count could be derived from the list, and the disk's own count
    // stays.
    if (best != 0)
      found_heads = best;
  }
  const uint64_t cylinder = found_heads * track;
  uint64_t unit = ss;
  if (kind == KIND_INTEL) {
    bool aligned = false;
    bool unaligned = false;
    for (const part_list_node *node = list; node != nullptr; node = node->next) {
      if (node->part->part_offset % MIB == 0 && node->part->part_size % MIB == 0)
        aligned = true;
      else
        unaligned = true;
    }
    // If every partition starts and ends on a MiB the unit is 1 MiB. A mixed list uses single
    // sectors, so the unaligned ones are not stretched, and align_mode decides when none is
    // aligned.
    if (aligned)
      unit = unaligned ? ss : MIB;
    else
      unit = align_mode == 0 ? ss : align_mode == 1 ? track : cylinder;
  } else if (kind == KIND_MAC) {
    unit = 4096;
  } else if (kind == KIND_SUN) {
    unit = cylinder;
  }
  for (part_list_node *node = list; node != nullptr; node = node->next) {
    part_desc *part = node->part;
    // A size of zero would make the last byte fall before the start.
    if (part->part_size == 0)
      continue;
    const uint64_t last = part->part_offset + part->part_size - 1;
    // An end already on a unit edge stays put. With a unit of 32256, a start at 32256 and a size
    // of 1000000, the last byte is 1032255, the end becomes 33 * 32256 = 1064448 and the size
    // 1032192.
    uint64_t end = (last / unit + 1) * unit;
    // Rounding never takes a partition past the disk it was found on, nor
    // into the next partition found.
    if (end > disk->disk_size && last < disk->disk_size)
      end = disk->disk_size;
    // The whole list is scanned, so its order does not matter. Only starts behind the old last
    // byte count: overlapping partitions are not cut, and rounding cannot make a partition shorter
    // than it was.
    for (const part_list_node *other = list; other != nullptr; other = other->next) {
      const uint64_t start = other->part->part_offset;
      if (start > last && start < end)
        end = start;
    }
    part->part_size = end - part->part_offset;
  }
  if (disk->arch != nullptr && disk->arch->init_structure != nullptr)
    disk->arch->init_structure(disk, list);
  return list;
}
