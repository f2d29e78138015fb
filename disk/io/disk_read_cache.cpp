#include "disk/io/disk_read_cache.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "disk/io/lists.h"

enum { CACHE_MIN_BUFFER = 0x8000 };

// A block read from the inner disk: the first `good` bytes were read, the
// rest up to `length` is the sector that failed after them (zeros). What the
// block held past that sector is not kept: it may be readable, and only the
// disk can say.
struct cache_entry {
  unsigned char *buffer;
  unsigned int capacity;
  unsigned int length;  // 0: the entry holds nothing
  unsigned int good;
  uint64_t offset;
};

// The wrapper's own record: the disk it reads through, which it owns.
struct read_cache {
  disk_desc *inner;
  cache_entry entries[READ_CACHE_ENTRIES];
  unsigned int newest;
  unsigned int min_read;
  unsigned int short_reads;
};

static read_cache *cache_of(disk_desc *disk)
{
  return static_cast<read_cache *>(disk->private_data);
}

static bool entry_holds(const cache_entry *entry, uint64_t offset)
{
  return entry->buffer != nullptr && entry->length != 0 && offset >= entry->offset &&
         offset - entry->offset < entry->length;
}

static cache_entry *find_entry(read_cache *cache, uint64_t offset)
{
  for (unsigned int i = 0; i < READ_CACHE_ENTRIES; i++) {
    cache_entry *entry = &cache->entries[(cache->newest + READ_CACHE_ENTRIES - i) % READ_CACHE_ENTRIES];
    if (entry_holds(entry, offset))
      return entry;
  }
  return nullptr;
}

// What a read answers: the whole count, else the bytes before the first
// that failed, or -1 when that is the first.
static int read_answer(unsigned int count, uint64_t first_failed)
{
  if (first_failed >= count)
    return (int)count;
  return first_failed == 0 ? -1 : (int)first_failed;
}

static int cached_read(disk_desc *disk, unsigned char *buffer, unsigned int count, uint64_t offset, bool read_ahead);

// A read of the inner disk whose failures the wrapper counts as well.
static int counted_inner_read(disk_desc *disk, unsigned char *buffer, unsigned int count, uint64_t offset)
{
  disk_desc *inner = cache_of(disk)->inner;
  const uint64_t errors_before = inner->read_errors;
  const uint64_t failures_before = inner->read_failures;
  const int result = disk_pread_or_zero(inner, buffer, count, offset);
  disk->read_errors += inner->read_errors - errors_before;
  disk->read_failures += inner->read_failures - failures_before;
  return result;
}

// A request the cache does not hold: read it (widened when allowed) into the
// next entry of the ring.
static int read_miss(disk_desc *disk, unsigned char *buffer, unsigned int count, uint64_t offset, bool read_ahead)
{
  read_cache *cache = cache_of(disk);
  disk_desc *inner = cache->inner;
  unsigned int length = count;
  if (read_ahead && count < cache->min_read && offset < inner->real_size &&
      inner->real_size - offset > cache->min_read)
    length = cache->min_read;

  cache->newest = (cache->newest + 1) % READ_CACHE_ENTRIES;
  cache_entry *entry = &cache->entries[cache->newest];
  entry->length = 0;
  if (entry->buffer == nullptr || entry->capacity < length) {
    free(entry->buffer);
    entry->capacity = length > CACHE_MIN_BUFFER ? length : (unsigned int)CACHE_MIN_BUFFER;
    entry->buffer = static_cast<unsigned char *>(checked_malloc_pages(entry->capacity));
  }
  if (entry->buffer == nullptr) {
    // No room to cache it: the request goes to the disk as it is.
    entry->capacity = 0;
    const int got = counted_inner_read(disk, buffer, count, offset);
    return read_answer(count, got <= 0 ? 0 : (unsigned int)got);
  }
  // The inner disk leaves no byte of the buffer as it was, so the bytes of
  // an earlier, other block never stand in for what could not be read.
  const int got = counted_inner_read(disk, entry->buffer, length, offset);
  const unsigned int good = got <= 0 ? 0 : ((unsigned int)got < length ? (unsigned int)got : length);
  memcpy(buffer, entry->buffer, count);
  entry->offset = offset;
  entry->good = good;
  if (good == length) {
    entry->length = length;
    cache->short_reads = 0;
    return (int)count;
  }
  // Keep the good bytes and the sector that failed after them, counted as
  // the medium counts its sectors, so that sector fails again from here
  // without another slow read and its neighbours are read for what they are.
  const uint32_t sector = disk_sector_size(inner);
  const uint64_t failed_on_medium = offset + good + inner->offset;
  const uint64_t failed_end = offset + good + (sector - failed_on_medium % sector);
  entry->length = failed_end - offset < length ? (unsigned int)(failed_end - offset) : length;
  if (good >= count) {
    cache->short_reads = 0;
    return (int)count;
  }
  cache->short_reads++;
  // A disk that retried sector by sector has left every readable sector in
  // the buffer already.
  if (entry->length >= count || cache->short_reads > 1 || (inner->access_mode & DISK_SECTOR_RETRY) != 0)
    return read_answer(count, good);
  // First short read of this run: salvage the rest of the request sector
  // by sector, past the failed one.
  for (unsigned int done = entry->length; done < count; done += sector) {
    const unsigned int part = count - done < sector ? count - done : sector;
    cached_read(disk, buffer + done, part, offset + done, false);
  }
  return read_answer(count, good);
}

static int cached_read(disk_desc *disk, unsigned char *buffer, unsigned int count, uint64_t offset, bool read_ahead)
{
  read_cache *cache = cache_of(disk);
  uint64_t first_failed = UINT64_MAX;
  unsigned int done = 0;
  while (done < count) {
    const cache_entry *entry = find_entry(cache, offset + done);
    if (entry == nullptr) {
      const int got = read_miss(disk, buffer + done, count - done, offset + done, read_ahead);
      if (got < (int)(count - done) && first_failed == UINT64_MAX)
        first_failed = done + (got <= 0 ? 0 : (unsigned int)got);
      break;
    }
    const unsigned int delta = (unsigned int)(offset + done - entry->offset);
    const unsigned int part = entry->length - delta < count - done ? entry->length - delta : count - done;
    memcpy(buffer + done, entry->buffer + delta, part);
    if (delta + part > entry->good && first_failed == UINT64_MAX)
      first_failed = done + (entry->good > delta ? entry->good - delta : 0);
    done += part;
  }
  return read_answer(count, first_failed);
}

static int cache_pread(disk_desc *disk, void *buffer, unsigned int count, uint64_t offset)
{
  return cached_read(disk, static_cast<unsigned char *>(buffer), count, offset, cache_of(disk)->short_reads == 0);
}

static int cache_pwrite(disk_desc *disk, const void *buffer, unsigned int count, uint64_t offset)
{
  read_cache *cache = cache_of(disk);
  if (count != 0) {
    const uint64_t last = offset + (count - 1);
    for (cache_entry &entry : cache->entries) {
      if (entry.length == 0)
        continue;
      const uint64_t entry_last = entry.offset + (entry.length - 1);
      if (entry.offset <= last && offset <= entry_last)
        entry.length = 0;
    }
  }
  disk->write_used = 1;
  return cache->inner->pwrite(cache->inner, buffer, count, offset);
}

static int cache_sync(disk_desc *disk)
{
  disk_desc *inner = cache_of(disk)->inner;
  return inner->sync(inner);
}

static void cache_clean(disk_desc *disk)
{
  read_cache *cache = cache_of(disk);
  if (cache == nullptr)
    return;
  disk_desc_release(cache->inner);
  for (cache_entry &entry : cache->entries)
    free(entry.buffer);
  free(cache);
  disk->private_data = nullptr;
}

static disk_desc *inner_with_outer_geometry(disk_desc *disk)
{
  disk_desc *inner = cache_of(disk)->inner;
  inner->chs_geometry = disk->chs_geometry;
  inner->disk_size = disk->disk_size;
  return inner;
}

static const char *cache_description(disk_desc *disk)
{
  disk_desc *inner = inner_with_outer_geometry(disk);
  return inner->description(inner);
}

static const char *cache_description_short(disk_desc *disk)
{
  disk_desc *inner = inner_with_outer_geometry(disk);
  return inner->description_short(inner);
}

static char *copy_text(const char *text, bool *failed)
{
  if (text == nullptr)
    return nullptr;
  char *copy = strdup(text);
  if (copy == nullptr)
    *failed = true;
  return copy;
}

disk_desc *disk_read_cache_new(disk_desc *disk, int flags)
{
  read_cache *cache = static_cast<read_cache *>(checked_malloc(sizeof(read_cache)));
  disk_desc *wrapper = static_cast<disk_desc *>(checked_malloc(sizeof(disk_desc)));
  bool failed = cache == nullptr || wrapper == nullptr;
  char *device = copy_text(disk->device, &failed);
  char *model = copy_text(disk->model, &failed);
  if (failed) {
    free(model);
    free(device);
    free(wrapper);
    free(cache);
    return disk;
  }
  cache->inner = disk;
  if ((flags & DISK_READAHEAD_8K) != 0)
    cache->min_read = 8192;
  else if ((flags & DISK_READAHEAD_32K) != 0)
    cache->min_read = 32768;

  // The wrapper shows the disk it reads through: its place, size, geometry,
  // the tables' reader found on it, the errors met so far, and who hears
  // its messages.
  disk_desc_reset(wrapper);
  disk_desc_take_shape(wrapper, disk);
  wrapper->device = device;
  wrapper->model = model;
  wrapper->read_errors = disk->read_errors;
  wrapper->read_failures = disk->read_failures;
  wrapper->private_data = cache;
  wrapper->pread = cache_pread;
  wrapper->pwrite = cache_pwrite;
  wrapper->sync = cache_sync;
  wrapper->clean = cache_clean;
  wrapper->description = cache_description;
  wrapper->description_short = cache_description_short;
  return wrapper;
}
