/*
 * Ties a 14-byte text signature to a descriptor and hands each match to a helper for this header
 * family.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_frm(format_stats *stats);

const format_descriptor format_frm = {
    .extension = "frm",
    .description = "Pro/ENGINEER Drawing Form",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_frm,
};

static const unsigned char frm_magic[14] = {'#', 'U', 'G', 'C', ':', '2', ' ', 'D', 'W', 'G', 'F', 'O', 'R', 'M'};

static int frm_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  // The check adds no test or size of its own; whatever is set beyond the descriptor is decided in
  // accept_ugc_header.
  return accept_ugc_header(fresh, &format_frm);
}

static void register_frm(format_stats *stats)
{
  register_signature(0, frm_magic, sizeof(frm_magic), frm_header_check, stats);
}
