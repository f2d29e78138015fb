/*
 * Recognises an Acronis image by four bytes at offset 0. The check ignores the block and its size
 * and passes back the accept helper's result, so the signature decides alone.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_tib(format_stats *stats);

const format_descriptor format_tib = {
    .extension = "tib",
    .description = "Acronis True Image",
    .register_signatures = register_tib,
};

static const unsigned char tib_magic[4] = {0xB4, 0x6E, 0x68, 0x44};

static int tib_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  return accept_header(fresh, &format_tib);
}

static void register_tib(format_stats *stats)
{
  register_signature(0, tib_magic, sizeof(tib_magic), tib_header_check, stats);
}
