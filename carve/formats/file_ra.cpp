#include <cstring>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_ra(format_stats *stats);

const format_descriptor format_ra = {
    .extension = "ra",
    .description = "Real Audio",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_ra,
};

static const unsigned char ra_magic[4] = {'.', 'r', 'a', 0xFD};

enum { RA_SIZE_FIELD = 11, RA_HEADER_SIZE = 40 };

static int ra_header_check(const unsigned char *block, unsigned int size, unsigned int /*safe_header_only*/,
                           const file_recovery * /*current*/, file_recovery *fresh)
{
  if (size < 16 || block[4] != 0)
    return SIGNATURE_NO_MATCH;
  // Version 3 states no length.
  if (block[5] == 3)
    return accept_header(fresh, &format_ra);
  if (block[5] != 4 || memcmp(block + 8, "ra4", 3) != 0)
    return SIGNATURE_NO_MATCH;
  // A length of 2 GiB or more reads as negative in the format's own tools:
  // no such file is ever complete, so it starts none.
  const uint64_t length = (uint64_t)read_be32(block, size, RA_SIZE_FIELD).value_or(0) + RA_HEADER_SIZE;
  if (length >= 0x80000000ULL)
    return SIGNATURE_NO_MATCH;
  return accept_sized_header(fresh, &format_ra, length);
}

static void register_ra(format_stats *stats)
{
  register_signature(0, ra_magic, sizeof(ra_magic), ra_header_check, stats);
}
