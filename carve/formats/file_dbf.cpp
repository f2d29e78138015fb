#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_dbf(format_stats *stats);

const format_descriptor format_dbf = {
    .extension = "dbf",
    .description = "DBase 3, prone to false positive",
    .enabled_by_default = 0,
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_dbf,
};

static const unsigned char dbf_magic[1] = {0x03};

// A one-byte magic needs the last-update date beside it to mean anything;
// years 1920 to 1980 predate the format and are refused.
static int dbf_header_check(const unsigned char *block, unsigned int block_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  if (block_size < 4 || (block[1] >= 20 && block[1] <= 80) || block[2] < 1 || block[2] > 12 || block[3] < 1 ||
      block[3] > 31)
    return SIGNATURE_NO_MATCH;
  return accept_header(fresh, &format_dbf);
}

static void register_dbf(format_stats *stats)
{
  register_signature(0, dbf_magic, sizeof(dbf_magic), dbf_header_check, stats);
}
