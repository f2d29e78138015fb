// TrueType fonts: the table directory gives the end of the last table.
#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_ttf(format_stats *stats);

const format_descriptor format_ttf = {
    .extension = "ttf",
    .description = "TrueType Font",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_ttf,
};

static const unsigned char ttf_header[5] = {0x00, 0x01, 0x00, 0x00, 0x00};

enum {
  TTF_TABLE_COUNT = 4,
  TTF_SEARCH_RANGE = 6,
  TTF_ENTRY_SELECTOR = 8,
  TTF_RANGE_SHIFT = 10,
  TTF_DIRECTORY = 12,
  TTF_RECORD_SIZE = 16,
  TTF_RECORD_OFFSET = 8,
  TTF_RECORD_LENGTH = 12,
};

// Counts the halvings until nothing is left: 12 goes 6, 3, 1, 0 and gives 3. Both 0 and 1 give 0,
// so the caller must refuse a zero count itself.
static unsigned int floor_log2(unsigned int n)
{
  unsigned int log = 0;
  while (n >>= 1)
    log++;
  return log;
}

static int ttf_header_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  const unsigned int tables = read_be16(block, read_size, TTF_TABLE_COUNT).value_or(0);
  const unsigned int search_range = read_be16(block, read_size, TTF_SEARCH_RANGE).value_or(0);
  const unsigned int entry_selector = read_be16(block, read_size, TTF_ENTRY_SELECTOR).value_or(0);
  const unsigned int range_shift = read_be16(block, read_size, TTF_RANGE_SHIFT).value_or(0);
  // The other three fields follow from the table count: 12 tables need selector 3, search range 16
  // << 3 = 128 and range shift 192 - 128 = 64. The selector is compared before it is used as a
  // shift count, which keeps that count at 15 or less.
  if (tables == 0 || entry_selector != floor_log2(tables) || search_range != (16U << entry_selector) ||
      tables * 16 != search_range + range_shift)
    return SIGNATURE_NO_MATCH;
  accept_header(fresh, &format_ttf);
  // A directory running past the block cannot be walked in full, so the font is accepted without a
  // size.
  if (!span_fits(read_size, TTF_DIRECTORY, (uint64_t)tables * TTF_RECORD_SIZE))
    return SIGNATURE_MATCH;
  uint64_t end = 0;
  for (unsigned int i = 0; i < tables; i++) {
    const uint64_t record = TTF_DIRECTORY + (uint64_t)i * TTF_RECORD_SIZE;
    // Added in 64 bits, since two 32-bit fields could wrap.
    const uint64_t table_end = (uint64_t)read_be32(block, read_size, record + TTF_RECORD_OFFSET).value_or(0) +
                               read_be32(block, read_size, record + TTF_RECORD_LENGTH).value_or(0);
    // Directory order need not be file order, so the farthest end is kept.
    if (table_end > end)
      end = table_end;
  }
  // Every table starts on a four-byte boundary, so the last one is padded
  // to one too.
  return accept_sized_header(fresh, &format_ttf, (end + 3) & ~(uint64_t)3);
}

static void register_ttf(format_stats *stats)
{
  register_signature(0, ttf_header, sizeof(ttf_header), ttf_header_check, stats);
}
