/*
 * Accepts a file on its 20-byte signature alone, through a descriptor, a registration and a check
 * that reads nothing further.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_fp7(format_stats *stats);

const format_descriptor format_fp7 = {
    .extension = "fp7",
    .description = "File Maker Pro",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_fp7,
};

static const unsigned char fp7_magic[20] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x05, 0x00, 0x02, 0x00, 0x02, 0xC0, 'H', 'B', 'A', 'M', '7'};

// FileMaker files hold no length of their own.
static int fp7_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  // The block is not looked at again: the signature is long enough to decide, and no size or final
  // check is set here.
  return accept_header(fresh, &format_fp7);
}

static void register_fp7(format_stats *stats)
{
  register_signature(0, fp7_magic, sizeof(fp7_magic), fp7_header_check, stats);
}
