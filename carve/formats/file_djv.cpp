// DjVu: one IFF form whose big-endian length follows "AT&TFORM".
#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_djv(format_stats *stats);

const format_descriptor format_djv = {
    .extension = "djv",
    .description = "DjVu",
    .max_filesize = 0xC800000ULL,
    .register_signatures = register_djv,
};

static const unsigned char djv_magic[8] = {'A', 'T', '&', 'T', 'F', 'O', 'R', 'M'};

// The length field follows the 8-byte magic, and the head of 12 bytes is both together.
enum { DJV_LENGTH_FIELD = 8, DJV_HEAD = 12 };

static int djv_header_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  // The stored length counts only what follows the field, so a length of 1000 gives a file of 1012
  // bytes. Widening to 64 bits first keeps a length near 0xFFFFFFFF from wrapping.
  return accept_sized_header(fresh, &format_djv, (uint64_t)read_be32(block, read_size, DJV_LENGTH_FIELD).value_or(0) + DJV_HEAD);
}

static void register_djv(format_stats *stats)
{
  register_signature(0, djv_magic, sizeof(djv_magic), djv_header_check, stats);
}
