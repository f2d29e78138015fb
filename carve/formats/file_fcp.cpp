#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_fcp(format_stats *stats);

const format_descriptor format_fcp = {
    .extension = "fcp",
    .description = "Final Cut Pro",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_fcp,
};

static const unsigned char fcp_magic[] = {0xA2, 0x4B, 0x65, 0x79, 0x47};

// A Final Cut Pro file is recognised by its first bytes only.
static int fcp_header_check(const unsigned char * /*block*/, unsigned int /*size*/, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  return accept_header(fresh, &format_fcp);
}

static void register_fcp(format_stats *stats)
{
  register_signature(0, fcp_magic, sizeof(fcp_magic), fcp_header_check, stats);
}
