/*
 * Registers two unrelated marks at different offsets under one descriptor. The shared check does
 * not ask which one matched, so both kinds get the same extension.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

const format_descriptor format_raw = {
    .extension = "raw",
    .description = "Contax picture, Panasonic/Leica RAW",
    .lists = FORMAT_IN_SHORT_LIST | FORMAT_IN_PICTURE_LIST,
    .register_signatures = register_raw,
};

// Contax pictures carry their mark at 25, Panasonic and Leica ones at the start.
static const unsigned char raw_contax[7] = {'A', 'R', 'E', 'C', 'O', 'Y', 'K'};
static const unsigned char raw_panasonic[4] = {0x49, 0x49, 0x55, 0x00};

static int raw_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                           file_recovery *fresh)
{
  return accept_header(fresh, &format_raw);
}

// An included header declares this function, as the descriptor above uses it before its
// definition.
void register_raw(format_stats *stats)
{
  register_signature(25, raw_contax, sizeof(raw_contax), raw_header_check, stats);
  register_signature(0, raw_panasonic, sizeof(raw_panasonic), raw_header_check, stats);
}
