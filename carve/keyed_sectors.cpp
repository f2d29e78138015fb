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
  keyed_sectors_free(map);
  map->base = base;
  map->end = base;
  map->sector_size = sector_size;
  map->read_size = read_size;
  map->recording = sector_size != 0;
}

void keyed_sectors_note(keyed_sectors *map, uint64_t offset, bool matched)
{
  if (!map->recording || offset != map->end)
    return;
  if (matched) {
    if (map->count == MAX_MATCHED) {
      map->recording = false;
      return;
    }
    if (map->count == map->capacity) {
      const size_t capacity = map->capacity != 0 ? map->capacity * 2 : 4096;
      uint64_t *grown = static_cast<uint64_t *>(checked_malloc(capacity * sizeof(uint64_t)));
      if (grown == nullptr) {
        map->recording = false;
        return;
      }
      if (map->count != 0)
        memcpy(grown, map->matched, map->count * sizeof(uint64_t));
      free(map->matched);
      map->matched = grown;
      map->capacity = capacity;
    }
    map->matched[map->count++] = (offset - map->base) / map->sector_size;
  }
  map->end = offset + map->sector_size;
}

void keyed_sectors_end(keyed_sectors *map)
{
  map->recording = false;
}

bool keyed_sectors_none_at(keyed_sectors_cursor *cursor, uint64_t offset)
{
  const keyed_sectors *map = cursor->map;
  if (map == nullptr || map->recording || map->sector_size == 0 || offset < map->base || offset >= map->end ||
      (offset - map->base) % map->sector_size != 0)
    return false;
  const uint64_t sector = (offset - map->base) / map->sector_size;
  // The walk goes forward but for its look-backs.
  if (cursor->next > 0 && cursor->next <= map->count && map->matched[cursor->next - 1] >= sector)
    cursor->next = static_cast<size_t>(std::lower_bound(map->matched, map->matched + map->count, sector) - map->matched);
  while (cursor->next < map->count && map->matched[cursor->next] < sector)
    cursor->next++;
  return cursor->next == map->count || map->matched[cursor->next] != sector;
}
