#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_dta(format_stats *stats);

const format_descriptor format_dta = {
    .extension = "dta",
    .description = "SPSS",
    .enabled_by_default = 0,
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_dta,
};

// Release byte 0x71 or 0x72, then the byte order and file type.
static const unsigned char dta_magic1[3] = {0x71, 0x02, 0x01};
static const unsigned char dta_magic2[3] = {0x72, 0x02, 0x01};

static int dta_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  return accept_header(fresh, &format_dta);
}

static void register_dta(format_stats *stats)
{
  register_signature(0, dta_magic1, sizeof(dta_magic1), dta_header_check, stats);
  register_signature(0, dta_magic2, sizeof(dta_magic2), dta_header_check, stats);
}
