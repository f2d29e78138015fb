/*
 * Recognises Minolta raw pictures by four bytes at the start and a block name at offset 8, then
 * computes the file's length from header fields instead of searching for an end.
 */
#include <cstring>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

const format_descriptor format_mrw = {
    .extension = "mrw",
    .description = "Minolta Raw picture",
    .lists = FORMAT_IN_PICTURE_LIST,
    .register_signatures = register_mrw,
};

static const unsigned char mrw_magic[4] = {0x00, 0x4D, 0x52, 0x4D};
static const unsigned char mrw_picture_block[4] = {0x00, 0x50, 0x52, 0x44};
enum { MRW_HEADER_SIZE = 33 };

// The size is the header block's length plus the raw picture's bits.
static int mrw_header_check(const unsigned char *block, unsigned int size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  // Requiring 33 bytes keeps the fields read below in range, up to block[32].
  if (size < MRW_HEADER_SIZE || memcmp(block + 8, mrw_picture_block, sizeof(mrw_picture_block)) != 0)
    return SIGNATURE_NO_MATCH;
  const uint64_t height = read_be16(block, size, 24).value_or(0);
  const uint64_t width = read_be16(block, size, 26).value_or(0);
  const uint64_t bits = block[32];
  // A header length of 1000 with 2000 by 3000 samples of 12 bits gives 8 + 1000 + 9000000 =
  // 9001008; the + 7 rounds a partial last byte up.
  return accept_sized_header(fresh, &format_mrw,
                             8 + (uint64_t)read_be32(block, size, 4).value_or(0) + (height * width * bits + 7) / 8);
}

void register_mrw(format_stats *stats)
{
  register_signature(0, mrw_magic, sizeof(mrw_magic), mrw_header_check, stats);
}
