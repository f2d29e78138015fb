#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_ape(format_stats *stats);

const format_descriptor format_ape = {
    .extension = "ape",
    .description = "Monkey's Audio compressed format",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_ape,
};

static const unsigned char ape_magic[] = {'M', 'A', 'C', ' '};

// Monkey's Audio is recognised by its signature only; the file runs to the next header.
static int ape_header_check(const unsigned char * /*block*/, unsigned int /*size*/, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  return accept_header(fresh, &format_ape);
}

static void register_ape(format_stats *stats)
{
  register_signature(0, ape_magic, sizeof(ape_magic), ape_header_check, stats);
}
