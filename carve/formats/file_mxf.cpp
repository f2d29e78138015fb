#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_mxf(format_stats *stats);

const format_descriptor format_mxf = {
    .extension = "mxf",
    .description = "Material Exchange Format",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_mxf,
};

static const unsigned char mxf_magic[] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02};

// An MXF file opens with a partition pack key; it runs to the next header.
static int mxf_header_check(const unsigned char * /*block*/, unsigned int /*size*/, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  return accept_header(fresh, &format_mxf);
}

static void register_mxf(format_stats *stats)
{
  register_signature(0, mxf_magic, sizeof(mxf_magic), mxf_header_check, stats);
}
