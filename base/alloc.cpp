/*
 * Supplies zero-filled memory, printf into a fixed buffer, size texts, small integer helpers and
 * random GUIDs. The functions share no state and can be called in any order. Failure comes back in
 * the return value, null from the allocators and -1 from the formatter.
 */
#include "base/alloc.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/random.h"

// A failed request is often a size read off a damaged disk, which must not
// end the program: the caller gives up on null.
void *checked_malloc(size_t size)
{
  // calloc(1, 0) may return a non-null pointer, so zero is tested here to keep the promise of
  // null.
  return size != 0 ? calloc(1, size) : nullptr;
}

void *checked_malloc_pages(size_t size)
{
  void *res = nullptr;
  // posix_memalign reports failure by its return value and leaves the memory unfilled, hence the
  // memset below.
  if (size == 0 || posix_memalign(&res, 4096, size) != 0)
    return nullptr;
  return memset(res, 0, size);
}

int bounded_snprintf(char *buffer, size_t size, const char *format, ...)
{
  // With size 0 there is no room for a terminator, and size - 1 would wrap to a huge index.
  if (size == 0)
    return -1;
  va_list ap;
  va_start(ap, format);
  const int res = vsnprintf(buffer, size, format, ap);
  va_end(ap);
  buffer[size - 1] = '\0';
  // vsnprintf returns the full length without the terminator, so with size 8 a 7-character text
  // fits and an 8-character one gives -1.
  if (res < 0 || (size_t)res >= size)
    return -1;
  return res;
}

char *size_to_unit_text(uint64_t bytes, char *buffer)
{
  // Each unit is kept until ten of the next binary one: 10239 prints "10239 B", 10240 prints "10
  // KB / 10 KiB". Divisions round down.
  if (bytes < 10240ULL)
    snprintf(buffer, 100, "%u B", (unsigned int)bytes);
  else if (bytes < 0xA00000ULL)
    snprintf(buffer, 100, "%u KB / %u KiB", (unsigned int)(bytes / 1000), (unsigned int)(bytes / 1024));
  else if (bytes < 0x280000000ULL)
    snprintf(buffer, 100, "%u MB / %u MiB", (unsigned int)(bytes / 1000000), (unsigned int)(bytes / 1024 / 1024));
  else if (bytes < 0xA0000000000ULL)
    snprintf(buffer, 100, "%u GB / %u GiB", (unsigned int)(bytes / 1000000000), (unsigned int)(bytes / 1024 / 1024 / 1024));
  else
    snprintf(buffer, 100, "%u TB / %u TiB", (unsigned int)(bytes / 1000000000000ULL),
             (unsigned int)(bytes / 1024 / 1024 / 1024 / 1024));
  return buffer;
}

uint64_t max_u64(uint64_t a, uint64_t b) { return a > b ? a : b; }
uint64_t min_u64(uint64_t a, uint64_t b) { return a < b ? a : b; }

unsigned int bit_length(uint32_t n)
{
  unsigned int bits = 0;
  while (n != 0) {
    bits++;
    n >>= 1;
  }
  return bits;
}

uint32_t next_power_of_two(uint32_t n)
{
  uint32_t res = 1;
  // Stops at the top bit, since another shift would give 0 and the loop would never end. 0 and 1
  // give 1, 5 gives 8.
  while (res < n && res != 0x80000000U)
    res <<= 1;
  return res;
}

void new_random_guid(uint8_t destination[16])
{
  platform_random_bytes(destination, 16);
  destination[7] = (uint8_t)((destination[7] & 0x0f) | 0x40);  // version 4 (time_hi is little-endian on disk)
  destination[8] = (uint8_t)((destination[8] & 0x3f) | 0x80);  // RFC 4122 variant
}
