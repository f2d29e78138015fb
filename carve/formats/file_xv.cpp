#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_xv(format_stats *stats);

const format_descriptor format_xv = {
    .extension = "xv",
    .description = "XV thumbnail image",
    .lists = FORMAT_IN_PICTURE_LIST,
    .register_signatures = register_xv,
};

static const unsigned char xv_header[7] = {'P', '7', ' ', '3', '3', '2', '\n'};

// Nothing in the header bounds the file: it runs on to the next header.
static int xv_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                           file_recovery *fresh)
{
  return accept_header(fresh, &format_xv);
}

static void register_xv(format_stats *stats)
{
  register_signature(0, xv_header, sizeof(xv_header), xv_header_check, stats);
}
