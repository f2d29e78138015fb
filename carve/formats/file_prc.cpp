// PalmOS resource databases: the type field of the database header says
// "appl" for an application, with the attribute words before it unused.
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_prc(format_stats *stats);

const format_descriptor format_prc = {
    .extension = "prc",
    .description = "PalmOS application",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_prc,
};

static const unsigned char prc_type[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'a', 'p', 'p', 'l'};

enum { PRC_TYPE_OFFSET = 48 };

static int prc_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  return accept_header(fresh, &format_prc);
}

static void register_prc(format_stats *stats)
{
  register_signature(PRC_TYPE_OFFSET, prc_type, sizeof(prc_type), prc_header_check, stats);
}
