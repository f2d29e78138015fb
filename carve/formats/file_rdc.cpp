#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

const format_descriptor format_rdc = {"rdc", "Rollei picture", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, FORMAT_IN_SHORT_LIST, register_rdc};

static const unsigned char rdc_magic[9] = {'D', 'S', 'C', '-', 'I', 'm', 'a', 'g', 'e'};

static int rdc_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                           file_recovery *fresh)
{
  return accept_header(fresh, &format_rdc);
}

void register_rdc(format_stats *stats)
{
  register_signature(0, rdc_magic, sizeof(rdc_magic), rdc_header_check, stats);
}
