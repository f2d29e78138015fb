/*
 * Matches eight bytes at offset 0, then passes on the little-endian total length that directly
 * follows them and sets a minimum size.
 */
#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_itu(format_stats *stats);

const format_descriptor format_itu = {
    .extension = "itu",
    .description = "iTunes",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_itu,
};

// The last four bytes, 'h' and three zeros, read as little-endian 104, which is also the value of
// ITU_MIN_SIZE.
static const unsigned char itu_magic[8] = {'m', 'h', 'b', 'd', 'h', 0x00, 0x00, 0x00};

enum { ITU_TOTAL_LENGTH = 8, ITU_MIN_SIZE = 104 };

static int itu_header_check(const unsigned char *block, unsigned int size, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  accept_sized_header(fresh, &format_itu, read_le32(block, size, ITU_TOTAL_LENGTH).value_or(0));
  fresh->min_filesize = ITU_MIN_SIZE;
  return SIGNATURE_MATCH;
}

static void register_itu(format_stats *stats)
{
  register_signature(0, itu_magic, sizeof(itu_magic), itu_header_check, stats);
}
