/*
 * Recognises a SketchUp model by a 32-byte signature at offset 0 and accepts it without reading
 * any further field.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_skp(format_stats *stats);

// No length is taken from the header, so the descriptor carries a size limit instead: 0xA00000 is
// 10 485 760 bytes, or 10 MiB.
const format_descriptor format_skp = {
    .extension = "skp",
    .description = "SketchUp",
    .max_filesize = 0xA00000ULL,
    .register_signatures = register_skp,
};

// FF FE FF 0E, then "SketchUp Model" in UTF-16LE.
static const unsigned char skp_magic[32] = {0xFF, 0xFE, 0xFF, 0x0E, 'S', 0, 'k', 0, 'e', 0, 't', 0, 'c', 0, 'h', 0,
                                            'U',  0,    'p',  0,    ' ', 0, 'M', 0, 'o', 0, 'd', 0, 'e', 0, 'l', 0};

static int skp_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  return accept_header(fresh, &format_skp);
}

static void register_skp(format_stats *stats)
{
  register_signature(0, skp_magic, sizeof(skp_magic), skp_header_check, stats);
}
