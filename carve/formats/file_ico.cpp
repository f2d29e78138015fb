/*
 * Registers a six-byte signature at offset 0 and tests the single directory entry after it before
 * accepting an icon. The check needs 22 bytes, enough for the fields it reads, and hands on a
 * length taken from that entry.
 */
#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_ico(format_stats *stats);

const format_descriptor format_ico = {
    .extension = "ico",
    .description = "Windows Icon",
    .lists = FORMAT_IN_SHORT_LIST | FORMAT_IN_PICTURE_LIST,
    .register_signatures = register_ico,
};

// Reserved 0, type 1 (icon), one image.
static const unsigned char ico_header[6] = {0x00, 0x00, 0x01, 0x00, 0x01, 0x00};

enum {
  ICO_WIDTH = 6,
  ICO_HEIGHT = 7,
  ICO_RESERVED = 9,
  ICO_PLANES = 10,
  ICO_IMAGE_BYTES = 14,
  ICO_IMAGE_OFFSET = 18,
  ICO_ENTRY_END = 22,
  ICO_SMALLEST_WIDTH = 16,
};

static int ico_header_check(const unsigned char *block, unsigned int size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  if (size < ICO_ENTRY_END)
    return SIGNATURE_NO_MATCH;
  if (block[ICO_RESERVED] != 0 && block[ICO_RESERVED] != 0xFF)
    return SIGNATURE_NO_MATCH;
  const uint16_t planes = read_le16(block, size, ICO_PLANES).value_or(0);
  if (planes > 1)
    return SIGNATURE_NO_MATCH;
  // Only square images of at least 16 pixels pass, so a stored width of 0 is refused as well.
  if (block[ICO_WIDTH] != block[ICO_HEIGHT] || block[ICO_WIDTH] < ICO_SMALLEST_WIDTH)
    return SIGNATURE_NO_MATCH;
  // The image's offset plus its length gives the file's end: 1128 bytes at offset 22 make 1150.
  // Adding in 64 bits keeps two large fields from wrapping.
  return accept_sized_header(fresh, &format_ico,
                             (uint64_t)read_le32(block, size, ICO_IMAGE_BYTES).value_or(0) + read_le32(block, size, ICO_IMAGE_OFFSET).value_or(0));
}

static void register_ico(format_stats *stats)
{
  register_signature(0, ico_header, sizeof(ico_header), ico_header_check, stats);
}
