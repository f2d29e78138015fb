/*
 * Matches a drawing by its opening text line and leaves the rest of the acceptance to the helper
 * for "#UGC" headers.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_drw(format_stats *stats);

const format_descriptor format_drw = {
    .extension = "drw",
    .description = "Pro/ENGINEER Drawing",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_drw,
};

// The word DRAWING is part of the signature, so a file that opens with "#UGC:2 " and another word
// is not taken here.
static const unsigned char drw_magic[14] = {'#', 'U', 'G', 'C', ':', '2', ' ', 'D', 'R', 'A', 'W', 'I', 'N', 'G'};

static int drw_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  return accept_ugc_header(fresh, &format_drw);
}

static void register_drw(format_stats *stats)
{
  register_signature(0, drw_magic, sizeof(drw_magic), drw_header_check, stats);
}
