/*
 * Registers a four-byte magic at offset 0 and accepts each match without reading further.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

const format_descriptor format_x3f = {
    .extension = "x3f",
    .description = "Sigma/Foveon X3 raw picture",
    .lists = FORMAT_IN_PICTURE_LIST,
    .register_signatures = register_x3f,
};

static const unsigned char x3f_magic[4] = {'F', 'O', 'V', 'b'};

static int x3f_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                           file_recovery *fresh)
{
  return accept_header(fresh, &format_x3f);
}

// Not static: the descriptor above names it first, so an included header has to declare it.
void register_x3f(format_stats *stats)
{
  register_signature(0, x3f_magic, sizeof(x3f_magic), x3f_header_check, stats);
}
