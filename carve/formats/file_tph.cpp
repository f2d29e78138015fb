/*
 * Recognises a tool path file by a fixed 20-byte text at offset 0; nothing more is tested here,
 * and the header check hands the new recovery to accept_ugc_header together with this format's
 * descriptor.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_tph(format_stats *stats);

const format_descriptor format_tph = {
    .extension = "tph",
    .description = "Pro/ENGINEER ToolPath",
    .register_signatures = register_tph,
};

static const unsigned char tph_magic[20] = {'#', 'U', 'G', 'C', ':', '2', ' ', 'M', 'F', 'G', '_', 'T', 'O', 'O', 'L', '_', 'P', 'A', 'T', 'H'};

static int tph_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  return accept_ugc_header(fresh, &format_tph);
}

static void register_tph(format_stats *stats)
{
  register_signature(0, tph_magic, sizeof(tph_magic), tph_header_check, stats);
}
