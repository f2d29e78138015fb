// XPCOM type libraries keep their whole length in the header.
#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_xpt(format_stats *stats);

const format_descriptor format_xpt = {
    .extension = "xpt",
    .description = "Mozilla XPCOM Type Library",
    .register_signatures = register_xpt,
};

static const unsigned char xpt_magic[16] = {'X', 'P', 'C', 'O', 'M', '\n', 'T', 'y', 'p', 'e', 'L', 'i', 'b', '\r', '\n', 0x1A};

enum { XPT_LENGTH_OFFSET = 20, XPT_MIN_SIZE = 65 };

static int xpt_header_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  // Big-endian, so bytes 00 00 01 00 at offset 20 mean 256. A block shorter than 24 bytes cannot
  // hold the field and gives 0.
  accept_sized_header(fresh, &format_xpt, read_be32(block, read_size, XPT_LENGTH_OFFSET).value_or(0));
  // Follows accept_sized_header, so that a minimum set here is not lost to anything that call
  // writes.
  fresh->min_filesize = XPT_MIN_SIZE;
  return SIGNATURE_MATCH;
}

static void register_xpt(format_stats *stats)
{
  register_signature(0, xpt_magic, sizeof(xpt_magic), xpt_header_check, stats);
}
