/*
 * Recognises bitmaps by "BM" and four zero reserved bytes, and takes the length from the
 * little-endian field at byte 2.
 */
#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_bmp(format_stats *stats);

const format_descriptor format_bmp = {
    .extension = "bmp",
    .description = "BMP bitmap image",
    .lists = FORMAT_IN_SHORT_LIST | FORMAT_IN_PICTURE_LIST,
    .register_signatures = register_bmp,
};

static const unsigned char bmp_header[2] = {'B', 'M'};

enum { BMP_FILE_SIZE = 2, BMP_RESERVED = 6, BMP_MIN_SIZE = 65 };

static int bmp_header_check(const unsigned char *block, unsigned int size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  // The span test is needed because a failed read would give 0 and pass for a zero field.
  if (!span_fits(size, BMP_RESERVED, 4) || read_le32(block, size, BMP_RESERVED).value_or(0) != 0)
    return SIGNATURE_NO_MATCH;
  // Bytes 36 10 00 00, for example, give 0x1036, or 4150 bytes.
  accept_sized_header(fresh, &format_bmp, read_le32(block, size, BMP_FILE_SIZE).value_or(0));
  fresh->min_filesize = BMP_MIN_SIZE;
  return SIGNATURE_MATCH;
}

static void register_bmp(format_stats *stats)
{
  register_signature(0, bmp_header, sizeof(bmp_header), bmp_header_check, stats);
}
