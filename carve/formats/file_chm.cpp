// Compiled HTML Help files give their length in the header.
#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_chm(format_stats *stats);

const format_descriptor format_chm = {
    .extension = "chm",
    .description = "MS Windows HtmlHelp Data",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_chm,
};

static const unsigned char chm_header[16] = {'I', 'T', 'S', 'F', 0x03, 0x00, 0x00, 0x00,
                                             0x60, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};

// An offset, not a length: the four-byte field starts at byte 104, so 108 bytes must be readable.
// A shorter block gives a size of 0.
enum { CHM_SIZE = 104 };

static int chm_header_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  // A signed field: a negative length is never reached.
  const int32_t size = (int32_t)read_le32(block, read_size, CHM_SIZE).value_or(0);
  // Going through int64_t extends the sign: FF FF FF FF is -1 and becomes 0xFFFFFFFFFFFFFFFF, not
  // 4294967295. Such a header is still accepted here, while d2s_header_check refuses a negative
  // length.
  return accept_sized_header(fresh, &format_chm, (uint64_t)(int64_t)size);
}

static void register_chm(format_stats *stats)
{
  register_signature(0, chm_header, sizeof(chm_header), chm_header_check, stats);
}
