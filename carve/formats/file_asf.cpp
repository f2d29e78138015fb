#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_asf(format_stats *stats);

const format_descriptor format_asf = {
    .extension = "asf",
    .description = "ASF, WMA, WMV: Advanced Streaming Format used for Audio/Video",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_asf,
};

static const unsigned char asf_magic[] = {0x30, 0x26, 0xB2, 0x75};

// An ASF file is recognised by the first bytes of its header object; it runs to the next header.
static int asf_header_check(const unsigned char * /*block*/, unsigned int /*size*/, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  return accept_header(fresh, &format_asf);
}

static void register_asf(format_stats *stats)
{
  register_signature(0, asf_magic, sizeof(asf_magic), asf_header_check, stats);
}
