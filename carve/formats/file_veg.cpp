/*
 * Registers a four-byte lowercase "riff" magic at offset 0 and sizes each match from the
 * little-endian 32-bit length at byte 16.
 */
#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_veg(format_stats *stats);

const format_descriptor format_veg = {
    .extension = "veg",
    .description = "Sony Vegas",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_veg,
};

static const unsigned char veg_magic[4] = {'r', 'i', 'f', 'f'};

enum { VEG_LENGTH = 16 };

static int veg_header_check(const unsigned char *block, unsigned int size, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  // A block shorter than 20 bytes cannot hold the field, and the length passed on is then 0.
  return accept_sized_header(fresh, &format_veg, read_le32(block, size, VEG_LENGTH).value_or(0));
}

static void register_veg(format_stats *stats)
{
  register_signature(0, veg_magic, sizeof(veg_magic), veg_header_check, stats);
}
