// Comic Life documents have no end of their own: they run to the next header.
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_comicdoc(format_stats *stats);

const format_descriptor format_comicdoc = {
    .extension = "comicdoc",
    .description = "Comic Life",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_comicdoc,
};

static const unsigned char comicdoc_header[8] = {'f', 'L', 'm', 'C', '0', '0', '0', '1'};

static int comicdoc_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                                 file_recovery *fresh)
{
  return accept_header(fresh, &format_comicdoc);
}

static void register_comicdoc(format_stats *stats)
{
  register_signature(0, comicdoc_header, sizeof(comicdoc_header), comicdoc_header_check, stats);
}
