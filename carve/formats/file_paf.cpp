/*
 * Recognises Personal Ancestral File databases by eleven bytes at the start and accepts each match
 * without further tests.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_paf(format_stats *stats);

const format_descriptor format_paf = {
    .extension = "paf",
    .description = "Personal Ancestral File",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_paf,
};

// The signature contains zero bytes, so its length must come from sizeof; a string function would
// stop after "500".
static const unsigned char paf_magic[11] = {'5', '0', '0', 0x00, '5', '0', '0', 0x00, 'P', 'A', 'F'};

// Personal Ancestral File databases hold no length of their own.
static int paf_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  return accept_header(fresh, &format_paf);
}

static void register_paf(format_stats *stats)
{
  register_signature(0, paf_magic, sizeof(paf_magic), paf_header_check, stats);
}
