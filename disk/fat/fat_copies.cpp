/*
 * Locates a volume's second FAT and uses it to patch bytes the caller has already read from the
 * first. fat_copies_find fills a fat_copies record with the place of both tables and decides
 * whether the first is to be replaced whole. fat_copies_apply takes that record with a later read
 * and overwrites sectors in the caller's buffer. fat_copies_none_lost needs no record and judges a
 * buffer by its bytes alone. A record whose first is 0 turns patching off.
 */
#include "disk/fat/fat_copies.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "disk/fat/fat_layout.h"
#include "disk/kinds/fs_checks.h"
#include "disk/kinds/probe_util.h"

namespace {

const uint64_t JUDGED_SECTOR = 512;

bool all_zero(const uint8_t *bytes, uint64_t length)
{
  for (uint64_t i = 0; i < length; i++)
    if (bytes[i] != 0)
      return false;
  return true;
}

bool starts_with_media(const uint8_t *fat, uint8_t media) { return fat[0] == media && fat[1] == 0xff; }

}  // namespace

bool fat_copies_find(const uint8_t *boot, uint32_t sector_size, uint64_t base, uint64_t end, fat_copies_read_fn read,
                     void *context, fat_copies *fats)
{
  const fs_bytes b = fs_view(boot, 512);
  const uint64_t fat_sectors = fat_boot_fat_length(boot);
  // A FAT32 volume with mirroring off uses one FAT only: the other may be stale.
  const bool fat32 = fs_le16(b, FAT_BOOT_FAT_LENGTH16) == 0;
  if (fs_u8(b, FAT_BOOT_FAT_COUNT) < 2 || sector_size == 0 || fat_sectors == 0 ||
      (fat32 && (fs_u8(b, FAT32_BOOT_FLAGS) & 0x80) != 0))
    return false;
  const uint64_t length = fat_sectors * sector_size;
  const uint64_t first = base + (uint64_t)fs_le16(b, FAT_BOOT_RESERVED_SECTORS) * sector_size;
  // The sum must lie past base, so a volume with no reserved sectors is refused, and `end - first`
  // is computed only once first is known not to exceed end, or it would wrap.
  if (first <= base || first > end || 2 * length > end - first)
    return false;
  fats->first = first;
  fats->second = first + length;
  fats->length = length;
  uint8_t head[2][2];
  const uint8_t media = fs_u8(b, FAT_BOOT_MEDIA);
  // A failed read of either head leaves whole false, so replacement then goes sector by sector.
  fats->whole = read(context, head[0], 2, first) && read(context, head[1], 2, first + length) &&
                !starts_with_media(head[0], media) && starts_with_media(head[1], media);
  return true;
}

bool fat_copies_apply(const fat_copies *fats, fat_copies_read_fn read, void *context, uint64_t offset,
                      uint8_t *buffer, uint64_t length)
{
  const uint64_t sector = JUDGED_SECTOR;
  if (fats->first == 0)
    return false;
  uint64_t from = offset > fats->first ? offset : fats->first;
  // Rounds up to a sector start counted from the FAT, not from the disk: 700 bytes in gives 700 %
  // 512 = 188, adds 324 and lands on 1024. The outer modulo keeps an aligned start where it is.
  from += (sector - (from - fats->first) % sector) % sector;
  uint64_t to = offset + length < fats->first + fats->length ? offset + length : fats->first + fats->length;
  if (to <= from)
    return false;
  to -= (to - fats->first) % sector;
  if (from >= to)
    return false;
  bool any_empty = fats->whole;
  for (uint64_t at = from; at < to && !any_empty; at += sector)
    any_empty = all_zero(buffer + (at - offset), sector);
  if (!any_empty)
    return false;
  uint8_t *copy = static_cast<uint8_t *>(checked_malloc(to - from));
  if (copy == nullptr)
    return false;
  // The second FAT goes into a buffer of its own, so a failed read leaves the caller's bytes as
  // they were.
  const bool read_second = read(context, copy, to - from, fats->second + (from - fats->first));
  if (read_second) {
    for (uint64_t at = from; at < to; at += sector) {
      uint8_t *mine = buffer + (at - offset);
      const uint8_t *theirs = copy + (at - from);
      if (fats->whole || (all_zero(mine, sector) && !all_zero(theirs, sector)))
        memcpy(mine, theirs, sector);
    }
  }
  free(copy);
  return read_second;
}

bool fat_copies_none_lost(const uint8_t *buffer, uint64_t length)
{
  for (uint64_t at = 0; at < length; at += JUDGED_SECTOR)
    if (all_zero(buffer + at, length - at < JUDGED_SECTOR ? length - at : JUDGED_SECTOR))
      return false;
  return true;
}
