// PaperPort scans have no end of their own: they run to the next header.
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_max(format_stats *stats);

const format_descriptor format_max = {
    .extension = "max",
    .description = "PaperPort",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_max,
};

static const unsigned char max_header[4] = {'V', 'i', 'G', 'F'};

static int max_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  return accept_header(fresh, &format_max);
}

static void register_max(format_stats *stats)
{
  register_signature(0, max_header, sizeof(max_header), max_header_check, stats);
}
