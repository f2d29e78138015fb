/*
 * Recognises PCX images, whose signature is a single byte, by testing the header fields against
 * the values they may hold. Each test can only reject; a block that passes them all is accepted,
 * with no length taken from the header.
 */
#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_pcx(format_stats *stats);

const format_descriptor format_pcx = {
    .extension = "pcx",
    .description = "PCX bitmap image",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_pcx,
};

static const unsigned char pcx_header[1] = {0x0A};

enum {
  PCX_VERSION = 1,
  PCX_ENCODING = 2,
  PCX_BITS_PER_PIXEL = 3,
  PCX_X_MIN = 4,
  PCX_Y_MIN = 6,
  PCX_X_MAX = 8,
  PCX_Y_MAX = 10,
  PCX_RESERVED = 62,
  PCX_BYTES_PER_LINE = 64,
  PCX_FILLER = 72,
  PCX_HEADER_END = 73,
};

// One byte of signature: the rest of the header must hold up.
static int pcx_header_check(const unsigned char *block, unsigned int size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  // The filler byte at 72 is the last one read, so 73 bytes are needed before block may be
  // indexed.
  if (size < PCX_HEADER_END)
    return SIGNATURE_NO_MATCH;
  const unsigned int version = block[PCX_VERSION];
  const unsigned int bits = block[PCX_BITS_PER_PIXEL];
  // This lets through versions 0, 2, 3, 4 and 5, and encodings 0 and 1.
  if (version >= 6 || version == 1 || block[PCX_ENCODING] >= 2)
    return SIGNATURE_NO_MATCH;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
    return SIGNATURE_NO_MATCH;
  if (block[PCX_RESERVED] != 0 || block[PCX_FILLER] != 0 || read_le16(block, size, PCX_BYTES_PER_LINE).value_or(0) == 0)
    return SIGNATURE_NO_MATCH;
  // Equal corners pass, since the maximum is inclusive: X from 0 to 0 is one pixel wide.
  if (read_le16(block, size, PCX_X_MIN).value_or(0) > read_le16(block, size, PCX_X_MAX).value_or(0) ||
      read_le16(block, size, PCX_Y_MIN).value_or(0) > read_le16(block, size, PCX_Y_MAX).value_or(0))
    return SIGNATURE_NO_MATCH;
  return accept_header(fresh, &format_pcx);
}

static void register_pcx(format_stats *stats)
{
  // Random data matches one byte about once in 256 tries, so the check runs often and does the
  // real sorting.
  register_signature(0, pcx_header, sizeof(pcx_header), pcx_header_check, stats);
}
