#include "disk/tables/search_type.h"

#include "base/message_sink.h"
#include "disk/kinds/fs_kind.h"
#include "disk/tables/partition_internal.h"

// Reads `count` bytes `distance` bytes past the location; logs the probe.
static bool probe_read(disk_desc *disk, unsigned char *buffer, const part_desc *part, const char *name,
                       unsigned int count, uint64_t distance)
{
  if (disk_verbosity(disk) > 2)
    disk_log(disk, LOG_LEVEL_TRACE, "%s lba=%lu\n", name, (unsigned long)(part->part_offset / disk_sector_size(disk)));
  return fs_read(disk, buffer, count, part->part_offset + distance);
}

// Each probe reads one span of the disk and offers the kinds whose superblock
// lies `place` bytes past the location, inside that span.
struct probe_span {
  const char *name;
  unsigned int count;
  uint32_t distance;
  uint32_t place;
};

static probe_result search_span(disk_desc *disk, unsigned char *buffer, part_desc *part, const probe_span &span)
{
  if (!probe_read(disk, buffer, part, span.name, span.count, span.distance))
    return probe_result::read_error;
  const uint32_t skip = span.place - span.distance;
  const probe_result found =
      fs_kind_recover_first(span.place, disk, fs_view(buffer + skip, span.count - skip), part);
  // Only the span itself stands for the location: a kind that could not read
  // a larger superblock behind it is one that did not match here.
  return found == probe_result::match ? found : probe_result::no_match;
}

// The probes differ only in the span they read.
static const probe_span span_0 = {"search_type_0", 4096, 0, 0};
static const probe_span span_1 = {"search_type_1", 4096, 0, 512};
static const probe_span span_2 = {"search_type_2", 1024, 1024, 1024};
static const probe_span span_8 = {"search_type_8", 4096, 4096, 4096};
static const probe_span span_16 = {"search_type_16", 1536, 8192, 8192};
static const probe_span span_64 = {"search_type_64", 1536, 32256, 32768};
static const probe_span span_128 = {"search_type_128", 5632, 64512, 65536};

probe_result search_type_0(disk_desc *disk, unsigned char *buffer, part_desc *part)
{
  return search_span(disk, buffer, part, span_0);
}

probe_result search_type_1(disk_desc *disk, unsigned char *buffer, part_desc *part)
{
  return search_span(disk, buffer, part, span_1);
}

probe_result search_type_2(disk_desc *disk, unsigned char *buffer, part_desc *part)
{
  return search_span(disk, buffer, part, span_2);
}

probe_result search_type_8(disk_desc *disk, unsigned char *buffer, part_desc *part)
{
  return search_span(disk, buffer, part, span_8);
}

probe_result search_type_16(disk_desc *disk, unsigned char *buffer, part_desc *part)
{
  return search_span(disk, buffer, part, span_16);
}

probe_result search_type_64(disk_desc *disk, unsigned char *buffer, part_desc *part)
{
  return search_span(disk, buffer, part, span_64);
}

probe_result search_type_128(disk_desc *disk, unsigned char *buffer, part_desc *part)
{
  return search_span(disk, buffer, part, span_128);
}
