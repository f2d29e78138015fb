// Xbox saves of the game are all of one size.
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_xsv(format_stats *stats);

const format_descriptor format_xsv = {
    .extension = "xsv",
    .description = "XBOX GTA San Andreas Save File",
    .register_signatures = register_xsv,
};

static const unsigned char xsv_magic[9] = {'B', 'L', 'O', 'C', 'K', 0x4C, 0xDC, 0x1D, 0x64};

enum { XSV_MAGIC_OFFSET = 20, XSV_SIZE = 202772 };

static int xsv_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  // The length is a constant, so nothing is read from the block.
  return accept_sized_header(fresh, &format_xsv, XSV_SIZE);
}

static void register_xsv(format_stats *stats)
{
  // The magic lies 20 bytes into the save, so a match at byte 20 of a block means that the file
  // starts at byte 0 of it.
  register_signature(XSV_MAGIC_OFFSET, xsv_magic, sizeof(xsv_magic), xsv_header_check, stats);
}
