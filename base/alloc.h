// Allocation, bounded formatting and small numeric helpers shared by the
// procedural layers (disk and carving).
#pragma once
#include <cstddef>
#include <cstdint>

// Zero-filled allocation. A request for 0 bytes or a failed allocation
// answers null: the caller gives up what it was doing, as it would on a read
// error, and the program goes on.
void *checked_malloc(size_t size);
// The same (null on failure), starting on a page: the kernel copies into a page-aligned
// destination several times faster than into one a few bytes past a page
// boundary, so large read and write buffers come from here. Freed by free().
void *checked_malloc_pages(size_t size);

// printf into `size` bytes. Unlike a plain snprintf call site, the result is
// always terminated inside the buffer (a truncated text is cut at size - 1);
// the return value is negative when the text did not fit.
int bounded_snprintf(char *buffer, size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// "%u B", "%u KB / %u KiB", ... up to "%u TB / %u TiB". `buffer` holds 100 bytes.
char *size_to_unit_text(uint64_t bytes, char *buffer);

uint64_t max_u64(uint64_t a, uint64_t b);
uint64_t min_u64(uint64_t a, uint64_t b);
unsigned int bit_length(uint32_t n);
uint32_t next_power_of_two(uint32_t n);

// 16 random bytes laid out as a version-4 GUID.
void new_random_guid(uint8_t destination[16]);
