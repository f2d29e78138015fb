#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_dv(format_stats *stats);

const format_descriptor format_dv = {
    .extension = "dv",
    .description = "DIF Digital Video",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_dv,
};

static const unsigned char dv_header_section[3] = {0x1F, 0x07, 0x00};

enum { DV_RESERVED = 5 };

// Every frame of a DV stream begins with a header section: only the first
// one met starts a file, which then runs to another format's header.
static int dv_header_check(const unsigned char *block, unsigned int size, unsigned int /*safe_header_only*/,
                           const file_recovery *current, file_recovery *fresh)
{
  if (is_carving(current, &format_dv) || size < DV_RESERVED + 3)
    return SIGNATURE_NO_MATCH;
  if (block[DV_RESERVED] != 'x' || block[DV_RESERVED + 1] != 'x' || block[DV_RESERVED + 2] != 'x')
    return SIGNATURE_NO_MATCH;
  return accept_header(fresh, &format_dv);
}

static void register_dv(format_stats *stats)
{
  register_signature(0, dv_header_section, sizeof(dv_header_section), dv_header_check, stats);
}
