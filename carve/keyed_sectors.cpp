/*
 * Records, sector by sector, what a detection scan met, and answers a later pass from that record
 * so that it can skip probes. keyed_sectors_begin opens a record, keyed_sectors_note extends it
 * one sector at a time, and keyed_sectors_end closes it. Both queries go through seek, which keeps
 * its place in a cursor and answers nothing while the record is still open.
 */
#include "carve/keyed_sectors.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"

// 32 MiB of sector numbers: past that the record stops and the carving pass
// probes everything, as it would without one.
static const size_t MAX_MATCHED = 4u << 20;

void keyed_sectors_init(keyed_sectors *map)
{
  memset(map, 0, sizeof(*map));
}

void keyed_sectors_free(keyed_sectors *map)
{
  free(map->matched);
  keyed_sectors_init(map);
}

void keyed_sectors_begin(keyed_sectors *map, uint64_t base, uint32_t sector_size, uint32_t read_size)
{
  // This frees the old array, so the record must have been initialised before its first begin.
  keyed_sectors_free(map);
  map->base = base;
  map->end = base;
  map->sector_size = sector_size;
  map->read_size = read_size;
  map->recording = sector_size != 0;
}

void keyed_sectors_note(keyed_sectors *map, uint64_t offset, unsigned seen)
{
  // Only the sector right at the end is taken: a gap or a repeat is ignored, so the covered range
  // has no holes.
  if (!map->recording || offset != map->end)
    return;
  if (seen != 0) {
    if (map->count == MAX_MATCHED) {
      map->recording = false;
      return;
    }
    if (map->count == map->capacity) {
      const size_t capacity = map->capacity != 0 ? map->capacity * 2 : 4096;
      uint64_t *grown = static_cast<uint64_t *>(checked_malloc(capacity * sizeof(uint64_t)));
      if (grown == nullptr) {
        // The record stops here but keeps what it has: end still marks the last sector covered.
        map->recording = false;
        return;
      }
      if (map->count != 0)
        memcpy(grown, map->matched, map->count * sizeof(uint64_t));
      free(map->matched);
      map->matched = grown;
      map->capacity = capacity;
    }
    // With base 1048576 and 512-byte sectors, offset 1050112 is sector 3; flag 1 makes the entry 3
    // * 4 + 1 = 13.
    map->matched[map->count++] = ((offset - map->base) / map->sector_size) << 2 | seen;
  }
  // The end moves even when nothing was seen, so a covered sector without an entry is known to be
  // empty of both kinds.
  map->end = offset + map->sector_size;
}

void keyed_sectors_end(keyed_sectors *map)
{
  map->recording = false;
}

// The sector number of `offset` in the record, or false when the record
// knows nothing of it. Moves the cursor to the first entry not below it.
static bool seek(keyed_sectors_cursor *cursor, uint64_t offset, uint64_t *sector)
{
  const keyed_sectors *map = cursor->map;
  if (map == nullptr || map->recording || map->sector_size == 0 || offset < map->base || offset >= map->end ||
      (offset - map->base) % map->sector_size != 0)
    return false;
  *sector = (offset - map->base) / map->sector_size;
  // With zero flags the key sorts below its sector's entry: sector 5 gives 20, its entries 21 to
  // 23.
  const uint64_t key = *sector << 2;
  // The walk goes forward but for its look-backs.
  if (cursor->next > 0 && cursor->next <= map->count && map->matched[cursor->next - 1] >= key)
    cursor->next = static_cast<size_t>(std::lower_bound(map->matched, map->matched + map->count, key) - map->matched);
  while (cursor->next < map->count && map->matched[cursor->next] < key)
    cursor->next++;
  return true;
}

bool keyed_sectors_none_at(keyed_sectors_cursor *cursor, uint64_t offset)
{
  uint64_t sector = 0;
  if (!seek(cursor, offset, &sector))
    return false;
  const keyed_sectors *map = cursor->map;
  return cursor->next == map->count || map->matched[cursor->next] >> 2 != sector ||
         (map->matched[cursor->next] & SECTOR_KEYED) == 0;
}

uint64_t keyed_sectors_quiet_until(keyed_sectors_cursor *cursor, uint64_t offset)
{
  uint64_t sector = 0;
  if (!seek(cursor, offset, &sector))
    return offset;
  const keyed_sectors *map = cursor->map;
  // The last candidate found is reused until the cursor leaves the stretch already searched.
  if (cursor->next < cursor->searched_from || cursor->next > cursor->candidate) {
    cursor->searched_from = cursor->next;
    cursor->candidate = cursor->next;
    while (cursor->candidate < map->count && (map->matched[cursor->candidate] & SECTOR_CANDIDATE) == 0)
      cursor->candidate++;
  }
  if (cursor->candidate == map->count)
    return map->end;
  return map->base + (map->matched[cursor->candidate] >> 2) * map->sector_size;
}
