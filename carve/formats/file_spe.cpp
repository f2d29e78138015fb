// WinSpec spectra: a fixed 4100-byte header, then frames of x by y elements.
#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_spe(format_stats *stats);

const format_descriptor format_spe = {
    .extension = "spe",
    .description = "WinSpec bitmap image",
    .lists = FORMAT_IN_SHORT_LIST | FORMAT_IN_PICTURE_LIST,
    .register_signatures = register_spe,
};

// The value 0x01234567 in little-endian order; the check reads it again as a number.
static const unsigned char spe_magic[4] = {0x67, 0x45, 0x23, 0x01};

enum {
  SPE_MAGIC_OFFSET = 2996,
  SPE_X_DIM = 42,
  SPE_DATA_TYPE = 108,
  SPE_Y_DIM = 656,
  SPE_FRAMES = 1446,
  SPE_LAST_MARK = 4098,
  SPE_LAST_MARK_VALUE = 0x5555,
  SPE_HEADER = 4100,
};

static int spe_header_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  // A field outside the block reads as 0 and matches neither mark. The second mark occupies bytes
  // 4098 and 4099, so passing this test also proves that the whole 4100-byte header is present for
  // the reads below.
  if (read_le32(block, read_size, SPE_MAGIC_OFFSET).value_or(0) != 0x01234567 ||
      read_le16(block, read_size, SPE_LAST_MARK).value_or(0) != SPE_LAST_MARK_VALUE)
    return SIGNATURE_NO_MATCH;
  const uint32_t x = read_le16(block, read_size, SPE_X_DIM).value_or(0);
  const uint32_t y = read_le16(block, read_size, SPE_Y_DIM).value_or(0);
  // Read as signed, so a count with its top bit set is negative and is refused below instead of
  // becoming a huge size.
  const int32_t frames = (int32_t)read_le32(block, read_size, SPE_FRAMES).value_or(0);
  const int16_t data_type = (int16_t)read_le16(block, read_size, SPE_DATA_TYPE).value_or(0);
  // No frame count below one describes a spectrum; the product is taken in
  // 64 bits, where it cannot overflow.
  if (frames <= 0)
    return SIGNATURE_NO_MATCH;
  // Types below 2, negative ones included, take 4 bytes an element and the rest take 2. For
  // example, 1340 by 100 elements of type 3 in one frame give 4100 + 268000 = 272100 bytes.
  const uint64_t element = data_type < 2 ? 4 : 2;
  const uint64_t size = SPE_HEADER + (uint64_t)x * y * (uint64_t)frames * element;
  accept_sized_header(fresh, &format_spe, size);
  fresh->min_filesize = SPE_HEADER;
  return SIGNATURE_MATCH;
}

static void register_spe(format_stats *stats)
{
  register_signature(SPE_MAGIC_OFFSET, spe_magic, sizeof(spe_magic), spe_header_check, stats);
}
