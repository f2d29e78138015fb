/*
 * Recognises a camera picture by eight bytes of text at offset 0 and accepts it without further
 * tests.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

const format_descriptor format_raf = {
    .extension = "raf",
    .description = "Raw Fujifilm picture",
    .lists = FORMAT_IN_SHORT_LIST | FORMAT_IN_PICTURE_LIST,
    .register_signatures = register_raf,
};

static const unsigned char raf_magic[8] = {'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M'};

static int raf_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                           file_recovery *fresh)
{
  return accept_header(fresh, &format_raf);
}

// Not static: the descriptor names it before this definition, so an included header declares it
// and must agree with it.
void register_raf(format_stats *stats)
{
  register_signature(0, raf_magic, sizeof(raf_magic), raf_header_check, stats);
}
