// APA Style Helper documents have no end of their own: they run to the next header.
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_apa(format_stats *stats);

const format_descriptor format_apa = {
    .extension = "apa",
    .description = "APA Style Helper",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_apa,
};

static const unsigned char apa_header[16] = {'c', 'o', 'm', '.', 'a', 'p', 'a', '.', 'D', 'o', 'c', 'u', 'm', 'e', 'n', 't'};

static int apa_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  return accept_header(fresh, &format_apa);
}

static void register_apa(format_stats *stats)
{
  register_signature(8, apa_header, sizeof(apa_header), apa_header_check, stats);
}
