/*
 * Recognises a camera picture by nine bytes of text at offset 0 and accepts it with no size or end
 * test.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

const format_descriptor format_rdc = {
    .extension = "rdc",
    .description = "Rollei picture",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_rdc,
};

static const unsigned char rdc_magic[9] = {'D', 'S', 'C', '-', 'I', 'm', 'a', 'g', 'e'};

static int rdc_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                           file_recovery *fresh)
{
  return accept_header(fresh, &format_rdc);
}

// Declared by an included header, so a changed signature has to be changed there as well.
void register_rdc(format_stats *stats)
{
  register_signature(0, rdc_magic, sizeof(rdc_magic), rdc_header_check, stats);
}
