/*
 * Recognises a VectorWorks file by the product name at offset 14, backed by two zero bytes at the
 * very start.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_mcd(format_stats *stats);

const format_descriptor format_mcd = {
    .extension = "mcd",
    .description = "VectorWorks",
    .register_signatures = register_mcd,
};

static const unsigned char mcd_magic[11] = {'V', 'e', 'c', 't', 'o', 'r', 'W', 'o', 'r', 'k', 's'};

enum { MCD_MAGIC = 14 };

static int mcd_header_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  // The signature covers bytes 14 to 24 and says nothing of the start, so bytes 0 and 1 are tested
  // here.
  if (read_size < 2 || block[0] != 0 || block[1] != 0)
    return SIGNATURE_NO_MATCH;
  return accept_header(fresh, &format_mcd);
}

static void register_mcd(format_stats *stats)
{
  register_signature(MCD_MAGIC, mcd_magic, sizeof(mcd_magic), mcd_header_check, stats);
}
