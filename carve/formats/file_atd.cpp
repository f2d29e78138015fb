/*
 * Accepts a database on its 16-byte signature alone. AlphaCAM drawings can also be given the atd
 * extension, by amd_header_check, so the extension does not tell the two apart.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_atd(format_stats *stats);

const format_descriptor format_atd = {
    .extension = "atd",
    .description = "Agelong Tree Database/Abs0luteDatabase",
    .register_signatures = register_atd,
};

// The fourth character is the digit zero, not the letter O.
static const unsigned char atd_magic[16] = {'A', 'B', 'S', '0', 'L', 'U', 'T', 'E', 'D', 'A', 'T', 'A', 'B', 'A', 'S', 'E'};

// Agelong Tree databases hold no length of their own.
static int atd_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  return accept_header(fresh, &format_atd);
}

static void register_atd(format_stats *stats)
{
  register_signature(0, atd_magic, sizeof(atd_magic), atd_header_check, stats);
}
