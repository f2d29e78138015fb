/*
 * Recognises an SPSS data file by four bytes at offset 0. The check reads nothing from the block,
 * so those four bytes are the only evidence, and the accept helper's result is passed back
 * unchanged.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_sav(format_stats *stats);

const format_descriptor format_sav = {
    .extension = "sav",
    .description = "SPSS (Statistical Package for the Social Sciences) saved data",
    .register_signatures = register_sav,
};

static const unsigned char sav_magic[4] = {'$', 'F', 'L', '2'};

// SPSS data files hold no length of their own.
static int sav_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  return accept_header(fresh, &format_sav);
}

static void register_sav(format_stats *stats)
{
  register_signature(0, sav_magic, sizeof(sav_magic), sav_header_check, stats);
}
