/*
 * Wraps a disk in a second descriptor that answers reads from a small ring of recently read
 * blocks. A read goes through cached_read, which copies what the ring holds and leaves the rest to
 * read_miss; that fills the next entry from the wrapped disk, read ahead when allowed. Each entry
 * keeps the result of its read beside its bytes, so a hit on a partly failed block still reports
 * the failure. Writes drop the entries they overlap and go straight through. Once wrapped, the
 * disk belongs to the wrapper, whose clean releases both the ring and the disk.
 */
#include "disk/disk_read_cache.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"

// Smallest buffer given to an entry, so that an entry first used for a short read can later take a
// 32 KB read-ahead without a new allocation.
enum { CACHE_MIN_BUFFER = 0x8000 };

struct cache_entry {
  unsigned char *buffer;
  unsigned int capacity;
  unsigned int length;  // 0: the entry holds nothing
  uint64_t offset;
  // What the wrapped disk answered for the block. It is below length when the read came up short,
  // and cached_read works out from it how much of a hit is good.
  int32_t result;
};

struct read_cache {
  disk_desc *disk;
  cache_entry entries[READ_CACHE_ENTRIES];
  // Index of the entry filled last. The one after it is the oldest and is overwritten by the next
  // miss.
  unsigned int newest;
  unsigned int min_read;
  // Misses in a row that came up short. Any miss read in full sets it back to 0, and read-ahead
  // stays off while it is not 0.
  unsigned int short_reads;
};

static read_cache *cache_of(disk_desc *disk)
{
  return static_cast<read_cache *>(disk->private_data);
}

static bool entry_holds(const cache_entry *entry, uint64_t offset)
{
  // Comparing the difference rather than offset + length keeps the test right for blocks near the
  // top of the 64-bit range.
  return entry->buffer != nullptr && entry->length != 0 && offset >= entry->offset &&
         offset - entry->offset < entry->length;
}

static cache_entry *find_entry(read_cache *cache, uint64_t offset)
{
  // Goes from the newest entry back, so when two entries cover an offset the later read wins.
  // Adding the ring size first keeps the unsigned index from wrapping: with newest 0, the second
  // entry tried is the last of the ring.
  for (unsigned int i = 0; i < READ_CACHE_ENTRIES; i++) {
    cache_entry *entry = &cache->entries[(cache->newest + READ_CACHE_ENTRIES - i) % READ_CACHE_ENTRIES];
    if (entry_holds(entry, offset))
      return entry;
  }
  return nullptr;
}

// Declared ahead because it and read_miss call each other: a short read is salvaged through
// cached_read, one sector at a time.
static int cached_read(disk_desc *disk, unsigned char *buffer, unsigned int count, uint64_t offset, bool read_ahead);

// A read of the wrapped disk whose failures the wrapper counts as well.
static int counted_inner_read(disk_desc *disk, disk_desc *inner, unsigned char *buffer, unsigned int count,
                              uint64_t offset)
{
  // The wrapper's counters began as a copy of the wrapped disk's, so only what this read adds is
  // carried over.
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
  disk_desc *inner = cache->disk;
  unsigned int length = count;
  // Widened only when more than min_read bytes remain on the disk, so read-ahead does not run past
  // its end. With min_read 8192, a 512-byte request exactly 8192 bytes before the end stays 512.
  if (read_ahead && count < cache->min_read && offset < inner->real_size &&
      inner->real_size - offset > cache->min_read)
    length = cache->min_read;

  cache->newest = (cache->newest + 1) % READ_CACHE_ENTRIES;
  cache_entry *entry = &cache->entries[cache->newest];
  if (entry->buffer == nullptr || entry->capacity < length) {
    free(entry->buffer);
    entry->capacity = length > CACHE_MIN_BUFFER ? length : (unsigned int)CACHE_MIN_BUFFER;
    entry->buffer = static_cast<unsigned char *>(checked_malloc_pages(entry->capacity));
  }
  if (entry->buffer == nullptr) {
    // No room to cache it: the request goes to the disk as it is.
    entry->capacity = 0;
    // Marks the entry empty, so find_entry passes over it.
    entry->length = 0;
    return counted_inner_read(disk, inner, buffer, count, offset);
  }
  entry->offset = offset;
  entry->length = length;
  // Never let the bytes of an earlier, other block stand in for what could
  // not be read.
  entry->result = counted_inner_read(disk, inner, entry->buffer, length, offset);

  // Only the bytes asked for matter: a widened read that failed further on still counts as a full
  // one.
  if (entry->result >= (int)count) {
    cache->short_reads = 0;
    memcpy(buffer, entry->buffer, count);
    return (int)count;
  }
  cache->short_reads++;
  const unsigned int sector = disk->sector_size;
  // A disk that retried sector by sector has left every readable sector in
  // the entry already.
  if (sector >= count || sector == 0 || cache->short_reads > 1 || (inner->access_mode & DISK_SECTOR_RETRY) != 0) {
    memcpy(buffer, entry->buffer, count);
    return entry->result < (int)count ? entry->result : (int)count;
  }
  // First short read of a request longer than a sector: salvage what can be
  // read sector by sector, past a failed one too, and answer the bytes before
  // the first that failed.
  entry->length = 0;
  memset(buffer, 0, count);
  int res = (int)count;
  for (unsigned int done = 0; done < count; done += sector) {
    const unsigned int part = count - done < sector ? count - done : sector;
    // Only the first failure sets the answer. With 512-byte sectors and a 2048-byte request whose
    // third sector fails, the answer is 1024 while the fourth sector is still copied into the
    // buffer.
    if (cached_read(disk, buffer + done, part, offset + done, false) < (int)part && res == (int)count)
      res = (int)done;
  }
  return res;
}

static int cached_read(disk_desc *disk, unsigned char *buffer, unsigned int count, uint64_t offset, bool read_ahead)
{
  read_cache *cache = cache_of(disk);
  int total = 0;
  for (;;) {
    const cache_entry *entry = find_entry(cache, offset);
    if (entry == nullptr)
      return total + read_miss(disk, buffer, count, offset, read_ahead);
    const uint64_t delta = offset - entry->offset;
    const unsigned int available = entry->length - (unsigned int)delta;
    // Good bytes of the entry from this offset on. An 8192-byte entry whose read gave 4096, hit
    // 1024 bytes in, has 3072 left: a request for 512 is answered in full, one for 4096 with 3072.
    const int valid = (int)((int64_t)entry->result - (int64_t)delta);
    if (available >= count) {
      memcpy(buffer, entry->buffer + delta, count);
      return total + (valid < (int)count ? valid : (int)count);
    }
    // The request runs past this entry: its tail is copied and the loop looks up the rest.
    // entry_holds guarantees at least one byte here, so each round moves on.
    memcpy(buffer, entry->buffer + delta, available);
    total += valid;
    buffer += available;
    count -= available;
    offset += available;
  }
}

static int cache_pread(disk_desc *disk, void *buffer, unsigned int count, uint64_t offset)
{
  return cached_read(disk, static_cast<unsigned char *>(buffer), count, offset, cache_of(disk)->short_reads == 0);
}

static int cache_pwrite(disk_desc *disk, const void *buffer, unsigned int count, uint64_t offset)
{
  read_cache *cache = cache_of(disk);
  // An empty write has no last byte, and count - 1 would wrap. Both ranges are compared by their
  // last byte, so an entry covering 4096 to 8191 survives a write at 8192.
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
  return cache->disk->pwrite(cache->disk, buffer, count, offset);
}

static int cache_sync(disk_desc *disk)
{
  disk_desc *inner = cache_of(disk)->disk;
  return inner->sync(inner);
}

// The wrapped disk's own clean has to run before its descriptor is freed. Clearing private_data
// makes a second call return at once.
static void cache_clean(disk_desc *disk)
{
  read_cache *cache = cache_of(disk);
  if (cache == nullptr)
    return;
  // The texts are shared with the wrapper, which releases them itself.
  if (cache->disk->clean != nullptr)
    cache->disk->clean(cache->disk);
  free(cache->disk);
  for (cache_entry &entry : cache->entries)
    free(entry.buffer);
  free(cache);
  disk->private_data = nullptr;
}

// The geometry or size may have been changed on the wrapper since it was made. The wrapped disk
// writes its own description, so it is given the current values first.
static disk_desc *inner_with_outer_geometry(disk_desc *disk)
{
  disk_desc *inner = cache_of(disk)->disk;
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

// The caller must go on with the returned descriptor. Without memory that is the disk itself,
// uncached and still the caller's to release.
disk_desc *disk_read_cache_new(disk_desc *disk, int flags)
{
  read_cache *cache = static_cast<read_cache *>(checked_malloc(sizeof(read_cache)));
  disk_desc *wrapper = static_cast<disk_desc *>(checked_malloc(sizeof(disk_desc)));
  if (cache == nullptr || wrapper == nullptr) {
    free(wrapper);
    free(cache);
    return disk;
  }
  cache->disk = disk;
  // The 8 KB flag wins when both are given.
  if ((flags & DISK_READAHEAD_8K) != 0)
    cache->min_read = 8192;
  else if ((flags & DISK_READAHEAD_32K) != 0)
    cache->min_read = 32768;

  *wrapper = *disk;
  // The copy above gives the wrapper the disk's sector size, texts and counters; the lines from
  // here on replace what must be its own.
  wrapper->private_data = cache;
  wrapper->write_used = 0;
  // The bounce buffers stay with the wrapped disk; keeping the copied pointers would give them two
  // owners.
  wrapper->read_bounce = nullptr;
  wrapper->write_bounce = nullptr;
  wrapper->read_bounce_size = 0;
  wrapper->write_bounce_size = 0;
  wrapper->pread = cache_pread;
  wrapper->pwrite = cache_pwrite;
  wrapper->sync = cache_sync;
  wrapper->clean = cache_clean;
  wrapper->description = cache_description;
  wrapper->description_short = cache_description_short;
  return wrapper;
}
