/*
 * Finds a module's length by walking its structure once the data has been carved. The header check
 * only sets a minimum size and installs the final check; that reads the pattern and instrument
 * counts, then walks all patterns followed by all instruments through one shared xm_walk. The
 * total becomes the file size, while a failed walk leaves it at 0 with the bytes counted so far in
 * offset_error.
 */
#include <climits>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"
#include "carve/fragment_reader.h"

static void register_xm(format_stats *stats);

const format_descriptor format_xm = {
    .extension = "xm",
    .description = "FastTrackerII Extended Module",
    .register_signatures = register_xm,
};

static const unsigned char xm_magic[17] = {'E', 'x', 't', 'e', 'n', 'd', 'e', 'd', ' ', 'M',
                                           'o', 'd', 'u', 'l', 'e', ':', ' '};

enum {
  XM_MIN_SIZE = 365,
  XM_COUNTS = 70,
  XM_FIRST_PATTERN = 336,
  XM_PATTERN_HEADER = 9,
  XM_INSTRUMENT_HEAD = 29,  // header length, name and type, sample count
  XM_INSTRUMENT_WITH_SAMPLES = 263,
  XM_SAMPLE_HEADER = 40,
};

static void xm_final_check(file_recovery *rec);

static int xm_header_check(const unsigned char * /*block*/, unsigned int /*size*/, unsigned int /*safe_header_only*/,
                           const file_recovery * /*current*/, file_recovery *fresh)
{
  accept_header(fresh, &format_xm);
  fresh->min_filesize = XM_MIN_SIZE;
  fresh->final_check = xm_final_check;
  return SIGNATURE_MATCH;
}

// The walk's place in the module; skips only move `offset`, so a module that
// ends exactly where the carved bytes end is read to its last byte and no further.
struct xm_walk {
  fragment_reader *reader;
  // Where the next read starts; a successful walk leaves it equal to size.
  uint64_t offset;
  uint64_t size;
};

static bool xm_read(xm_walk *walk, unsigned char *buffer, uint64_t length)
{
  // The seek takes a signed 32-bit offset, so a position beyond INT32_MAX fails here instead of
  // wrapping in the cast.
  if (walk->offset > INT32_MAX || fragment_reader_seek(walk->reader, (int32_t)walk->offset, READER_SEEK_SET) != 1 ||
      fragment_reader_read(walk->reader, buffer, 1, length) != length)
    return false;
  walk->offset += length;
  return true;
}

static int xm_walk_patterns(unsigned int count, xm_walk *walk)
{
  for (unsigned int i = 0; i < count; i++) {
    unsigned char header[XM_PATTERN_HEADER];
    if (!xm_read(walk, header, sizeof(header)))
      return -1;
    const uint32_t header_length = read_le32(header, sizeof(header), 0).value_or(0);
    if (header_length != XM_PATTERN_HEADER)
      return -1;
    const uint16_t packed = read_le16(header, sizeof(header), 7).value_or(0);
    // xm_read has already moved past the 9 header bytes, so only the packed data is added here,
    // while size takes both: 200 packed bytes move each by 209.
    walk->offset += packed;
    walk->size += header_length + packed;
  }
  return 0;
}

// An instrument with samples holds all its sample headers first, then all
// their data.
static int xm_walk_instruments(unsigned int count, xm_walk *walk)
{
  for (unsigned int i = 0; i < count; i++) {
    unsigned char head[XM_INSTRUMENT_HEAD];
    if (!xm_read(walk, head, sizeof(head)))
      return -1;
    const uint32_t header_length = read_le32(head, sizeof(head), 0).value_or(0);
    // A smaller length would make the subtraction below wrap, as 29 bytes have been read already.
    if (header_length < XM_INSTRUMENT_HEAD)
      return -1;
    const uint16_t samples = read_le16(head, sizeof(head), 27).value_or(0);
    walk->size += header_length;
    if (samples == 0) {
      walk->offset += header_length - XM_INSTRUMENT_HEAD;
      continue;
    }
    if (header_length != XM_INSTRUMENT_WITH_SAMPLES)
      return -1;
    walk->offset += XM_INSTRUMENT_WITH_SAMPLES - XM_INSTRUMENT_HEAD;
    // 64 bits wide, since up to 65535 sample lengths of 32 bits are added up.
    uint64_t data = 0;
    for (unsigned int s = 0; s < samples; s++) {
      unsigned char sample[XM_SAMPLE_HEADER];
      if (!xm_read(walk, sample, sizeof(sample)))
        return -1;
      const uint32_t length = read_le32(sample, sizeof(sample), 0).value_or(0);
      data += length;
      walk->size += XM_SAMPLE_HEADER + (uint64_t)length;
    }
    // With two samples of 1000 and 500 bytes the instrument adds 263 + 80 + 1500 = 1843 bytes to
    // both offset and size.
    walk->offset += data;
  }
  return 0;
}

static void xm_final_check(file_recovery *rec)
{
  // Kept before file_size is cleared, for the comparison after the walk; every early return leaves
  // the size at 0.
  const uint64_t carved = rec->file_size;
  rec->file_size = 0;
  rec->offset_error = 0;
  if (rec->reader == nullptr)
    return;
  xm_walk walk = {rec->reader, XM_COUNTS, 0};
  unsigned char counts[4];
  if (!xm_read(&walk, counts, sizeof(counts)))
    return;
  const uint16_t patterns = read_le16(counts, sizeof(counts), 0).value_or(0);
  const uint16_t instruments = read_le16(counts, sizeof(counts), 2).value_or(0);
  // Both start past the fixed part, of which only the four count bytes were read.
  walk.offset = XM_FIRST_PATTERN;
  walk.size = XM_FIRST_PATTERN;
  // A module whose last bytes were not carved is as broken as one whose walk fails.
  if (xm_walk_patterns(patterns, &walk) < 0 || xm_walk_instruments(instruments, &walk) < 0 || walk.offset > carved) {
    rec->offset_error = walk.size;
    return;
  }
  rec->file_size = walk.size;
}

static void register_xm(format_stats *stats)
{
  register_signature(0, xm_magic, sizeof(xm_magic), xm_header_check, stats);
}
