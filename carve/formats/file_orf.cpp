/*
 * Recognises Olympus raw pictures by either of two four-byte openings, and accepts a match without
 * reading any length from the header.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

const format_descriptor format_orf = {
    .extension = "orf",
    .description = "Olympus Raw Format picture",
    .lists = FORMAT_IN_SHORT_LIST | FORMAT_IN_PICTURE_LIST,
    .register_signatures = register_orf,
};

static const unsigned char orf_rs[4] = {'I', 'I', 'R', 'S'};
static const unsigned char orf_ro[4] = {'I', 'I', 'R', 'O'};

static int orf_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                           file_recovery *fresh)
{
  return accept_header(fresh, &format_orf);
}

void register_orf(format_stats *stats)
{
  // Both variants share one check and one descriptor, so they are carved under the same extension.
  register_signature(0, orf_rs, sizeof(orf_rs), orf_header_check, stats);
  register_signature(0, orf_ro, sizeof(orf_ro), orf_header_check, stats);
}
