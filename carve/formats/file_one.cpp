// OneNote sections give their length in the header.
#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_one(format_stats *stats);

const format_descriptor format_one = {
    .extension = "one",
    .description = "Microsoft OneNote",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_one,
};

static const unsigned char one_header[16] = {0xE4, 0x52, 0x5C, 0x7B, 0x8C, 0xD8, 0xA7, 0x4D,
                                             0xAE, 0xB1, 0x53, 0x78, 0xD0, 0x29, 0x96, 0xD3};

// The length field takes bytes 196 to 199, so the minimum of 200 is the smallest file that holds
// it whole.
enum { ONE_SIZE = 196, ONE_MIN_SIZE = 200 };

static int one_header_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  // A signed field: a negative length is never reached.
  const int32_t size = (int32_t)read_le32(block, read_size, ONE_SIZE).value_or(0);
  // Widening through int64_t keeps the sign: a stored 0xFFFFFFFF becomes -1 and then the largest
  // uint64_t value, not 4294967295. A block too short to hold the field yields 0.
  accept_sized_header(fresh, &format_one, (uint64_t)(int64_t)size);
  fresh->min_filesize = ONE_MIN_SIZE;
  return SIGNATURE_MATCH;
}

static void register_one(format_stats *stats)
{
  // The 16 signature bytes are the whole test of identity, as the check itself turns nothing away.
  register_signature(0, one_header, sizeof(one_header), one_header_check, stats);
}
