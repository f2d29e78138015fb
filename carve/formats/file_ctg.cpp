/*
 * Accepts a Canon catalogue on a path fragment near its start, with a maximum of 4634 bytes.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

const format_descriptor format_ctg = {
    .extension = "ctg",
    .description = "Canon catalog",
    .max_filesize = 0x121AULL,
    .recover = 0,
    .lists = FORMAT_IN_SHORT_LIST | FORMAT_IN_PICTURE_LIST,
    .register_signatures = register_ctg,
};

// ":\DCIM\" from byte 1: the path of the pictures the catalogue lists.
static const unsigned char ctg_magic[7] = {0x3A, 0x5C, 0x44, 0x43, 0x49, 0x4D, 0x5C};

static int ctg_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                           file_recovery *fresh)
{
  return accept_header(fresh, &format_ctg);
}

void register_ctg(format_stats *stats)
{
  // Offset 1 leaves the drive letter at byte 0 free, so "A:\DCIM\" and "D:\DCIM\" both match.
  register_signature(1, ctg_magic, sizeof(ctg_magic), ctg_header_check, stats);
}
