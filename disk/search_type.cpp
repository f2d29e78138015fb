/*
 * Reads a span of the disk near a candidate partition start and lets the file-system kinds
 * registered for that place examine it. The search_type functions differ only in the span they
 * hand to search_span, which reads it through probe_read and passes the bytes from the superblock
 * onward to fs_kind_recover_first. The number in a function's name, times 512, is the superblock's
 * distance in bytes. The caller supplies the buffer, and its contents are overwritten.
 */
#include "disk/search_type.h"

#include "base/log.h"
#include "disk/fs_kind.h"
#include "disk/partition_internal.h"

// Reads `count` bytes `distance` bytes past the location; logs the probe.
static int probe_read(unsigned char *buffer, disk_desc *disk, const part_desc *part, int verbose,
                      const char *name, unsigned int count, uint64_t distance)
{
  if (verbose > 2)
    log_trace("%s lba=%lu\n", name, (unsigned long)(part->part_offset / disk_sector_size(disk)));
  // Both offsets are in bytes; a failed read becomes -1, which search_span passes on so that it
  // differs from "not found".
  return fs_read(disk, buffer, count, part->part_offset + distance) ? 0 : -1;
}

// Each probe reads one span of the disk and offers the kinds whose superblock
// lies `place` bytes past the location, inside that span.
struct probe_span {
  const char *name;
  unsigned int count;
  uint32_t distance;
  uint32_t place;
};

static int search_span(const probe_span &span, unsigned char *buffer, disk_desc *disk, part_desc *part, int verbose,
                       int dump)
{
  if (probe_read(buffer, disk, part, verbose, span.name, span.count, span.distance) != 0)
    return -1;
  // Both distances count from the partition start, so their difference is the superblock's index
  // in the buffer. A span must have place at or after distance, and skip within count, or the
  // unsigned subtractions wrap.
  const uint32_t skip = span.place - span.distance;
  return fs_kind_recover_first(span.place, disk, fs_view(buffer + skip, span.count - skip), part, verbose, dump) ? 1
                                                                                                              : 0;
}

int search_type_0(unsigned char *buffer, disk_desc *disk, part_desc *part, int verbose, int dump)
{
  return search_span({"search_type_0", 4096, 0, 0}, buffer, disk, part, verbose, dump);
}

int search_type_1(unsigned char *buffer, disk_desc *disk, part_desc *part, int verbose, int dump)
{
  return search_span({"search_type_1", 4096, 0, 512}, buffer, disk, part, verbose, dump);
}

int search_type_2(unsigned char *buffer, disk_desc *disk, part_desc *part, int verbose, int dump)
{
  return search_span({"search_type_2", 1024, 1024, 1024}, buffer, disk, part, verbose, dump);
}

int search_type_8(unsigned char *buffer, disk_desc *disk, part_desc *part, int verbose, int dump)
{
  return search_span({"search_type_8", 4096, 4096, 4096}, buffer, disk, part, verbose, dump);
}

int search_type_16(unsigned char *buffer, disk_desc *disk, part_desc *part, int verbose, int dump)
{
  return search_span({"search_type_16", 1536, 8192, 8192}, buffer, disk, part, verbose, dump);
}

int search_type_64(unsigned char *buffer, disk_desc *disk, part_desc *part, int verbose, int dump)
{
  return search_span({"search_type_64", 1536, 32256, 32768}, buffer, disk, part, verbose, dump);
}

int search_type_128(unsigned char *buffer, disk_desc *disk, part_desc *part, int verbose, int dump)
{
  // Skips 65536 - 64512 = 1024 bytes and offers the remaining 4608. This is the longest span, and
  // it fits SEARCH_TYPE_BUFFER_SIZE.
  return search_span({"search_type_128", 5632, 64512, 65536}, buffer, disk, part, verbose, dump);
}
