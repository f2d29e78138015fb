/*
 * Recognises an AutoSketch drawing by its opening line of text at offset 0; the check itself adds
 * no test.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_skd(format_stats *stats);

const format_descriptor format_skd = {
    .extension = "skd",
    .description = "AutoSketch drawing",
    .register_signatures = register_skd,
};

// The carriage return and line feed belong to the signature, so the same text ended by a line feed
// alone does not match.
static const unsigned char skd_magic[29] = {'A', 'u', 't', 'o', 'S', 'k', 'e', 't', 'c', 'h', ' ', 'd', 'r', 'a', 'w',
                                            'i', 'n', 'g', ' ', 'd', 'a', 't', 'a', 'b', 'a', 's', 'e', '\r', '\n'};

static int skd_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  return accept_header(fresh, &format_skd);
}

static void register_skd(format_stats *stats)
{
  register_signature(0, skd_magic, sizeof(skd_magic), skd_header_check, stats);
}
