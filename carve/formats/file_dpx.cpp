// DPX film frames: the magic tells the byte order of the file-size field.
#include <cstring>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_dpx(format_stats *stats);

const format_descriptor format_dpx = {
    .extension = "dpx",
    .description = "Cineon image file/SMTPE DPX",
    .max_filesize = 0xA00000ULL,
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_dpx,
};

static const unsigned char dpx_magic_be[4] = {'S', 'D', 'P', 'X'};
static const unsigned char dpx_magic_le[4] = {'X', 'P', 'D', 'S'};
// The zero padding is compared too, so the version text must fill its 8-byte field exactly as
// written here.
static const unsigned char dpx_version_1[8] = {'V', '1', '.', '0', 0, 0, 0, 0};
static const unsigned char dpx_version_2[8] = {'V', '2', '.', '0', 0, 0, 0, 0};

enum { DPX_VERSION = 8, DPX_SIZE_FIELD = 16 };

static int dpx_header_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  // The span test comes first because both comparisons read bytes 8 to 15; a shorter block is
  // refused before they run. It also covers the magic read below.
  if (!span_fits(read_size, DPX_VERSION, sizeof(dpx_version_1)) ||
      (memcmp(block + DPX_VERSION, dpx_version_1, sizeof(dpx_version_1)) != 0 &&
       memcmp(block + DPX_VERSION, dpx_version_2, sizeof(dpx_version_2)) != 0))
    return SIGNATURE_NO_MATCH;
  // Only the two registered magics lead here, so whatever is not "SDPX" is "XPDS" and means
  // little-endian. The order matters for the size: the bytes 00 00 20 00 are 8192 in big-endian
  // order but 2097152 in little-endian order.
  const bool big_endian = memcmp(block, dpx_magic_be, sizeof(dpx_magic_be)) == 0;
  return accept_sized_header(fresh, &format_dpx, read_u32(block, read_size, DPX_SIZE_FIELD, big_endian).value_or(0));
}

static void register_dpx(format_stats *stats)
{
  register_signature(0, dpx_magic_be, sizeof(dpx_magic_be), dpx_header_check, stats);
  register_signature(0, dpx_magic_le, sizeof(dpx_magic_le), dpx_header_check, stats);
}
