/*
 * Accepts a file when a three-byte signature at its start is backed by eight fixed bytes further
 * into the header; no size is worked out.
 */
#include <cstring>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_gho(format_stats *stats);

const format_descriptor format_gho = {
    .extension = "gho",
    .description = "Ghost",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_gho,
};

static const unsigned char gho_magic[3] = {0xFE, 0xEF, 0x01};
static const unsigned char gho_fields[8] = {0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
enum { GHO_FIELDS_OFFSET = 8 };

static int gho_header_check(const unsigned char *block, unsigned int read_size, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  // The span test must come before the comparison, which reads bytes 8 to 15 and so needs a block
  // of at least 16. Bytes 3 to 7 may hold anything.
  if (!span_fits(read_size, GHO_FIELDS_OFFSET, sizeof(gho_fields)) ||
      memcmp(block + GHO_FIELDS_OFFSET, gho_fields, sizeof(gho_fields)) != 0)
    return SIGNATURE_NO_MATCH;
  return accept_header(fresh, &format_gho);
}

static void register_gho(format_stats *stats)
{
  register_signature(0, gho_magic, sizeof(gho_magic), gho_header_check, stats);
}
