/*
 * Recognises a Custom CAD-CAM file by two marks: four bytes at offset 0 select the block, and four
 * more at offset 28 confirm it.
 */
#include <cstring>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_mk5(format_stats *stats);

const format_descriptor format_mk5 = {
    .extension = "mk5",
    .description = "Custom CAD-CAM",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_mk5,
};

static const unsigned char mk5_magic[4] = {0x36, 0xFF, 0xFF, 0xFF};
static const unsigned char mk5_mark[4] = {0x00, 0x40, 0x1C, 0x46};

enum { MK5_MARK = 28 };

static int mk5_header_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  // The block must hold 32 bytes (28 + 4) before the second mark is compared; a shorter one is
  // refused, not read past.
  if (!span_fits(read_size, MK5_MARK, sizeof(mk5_mark)) || memcmp(block + MK5_MARK, mk5_mark, sizeof(mk5_mark)) != 0)
    return SIGNATURE_NO_MATCH;
  return accept_header(fresh, &format_mk5);
}

static void register_mk5(format_stats *stats)
{
  register_signature(0, mk5_magic, sizeof(mk5_magic), mk5_header_check, stats);
}
