#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_rm(format_stats *stats);

const format_descriptor format_rm = {
    .extension = "rm",
    .description = "Real Audio",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_rm,
};

static const unsigned char rm_magic[] = {'.', 'R', 'M', 'F', 0x00, 0x00, 0x00, 0x12, 0x00};

// RealMedia is recognised by its file header only; the file runs to the next header.
static int rm_header_check(const unsigned char * /*block*/, unsigned int /*size*/, unsigned int /*safe_header_only*/,
                           const file_recovery * /*current*/, file_recovery *fresh)
{
  return accept_header(fresh, &format_rm);
}

static void register_rm(format_stats *stats)
{
  register_signature(0, rm_magic, sizeof(rm_magic), rm_header_check, stats);
}
