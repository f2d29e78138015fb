/*
 * Recognises Macintosh pictures by opcodes at offset 522 and checks the frame and a second group
 * of coordinates before accepting. The header's 16-bit size is kept in min_filesize, and the final
 * check uses it to trim the carved length to one that agrees with those low 16 bits.
 */
#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_pct(format_stats *stats);

const format_descriptor format_pct = {
    .extension = "pct",
    .description = "Macintosh Picture",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_pct,
};

// Version 2 opcode and header opcode, after the 512-byte file header, the
// picture size and its frame.
static const unsigned char pct_header[6] = {0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00};

enum : uint64_t {
  PCT_SIGNATURE_OFFSET = 522,
  PCT_PICTURE_SIZE = 512,
  PCT_FRAME_TOP = 514,
  PCT_FRAME_LEFT = 516,
  PCT_FRAME_BOTTOM = 518,
  PCT_FRAME_RIGHT = 520,
  PCT_SOURCE_A = 540,
  PCT_SOURCE_B = 542,
  PCT_SOURCE_C = 544,
  PCT_SOURCE_D = 546,
  PCT_HEADER_END = 548,
  PCT_SMALLEST_FILE = 528,
  // The picture size field holds only the low 16 bits of the real size.
  PCT_SIZE_WRAP = 65536,
};

static void pct_final_check(file_recovery *rec)
{
  // The second test also protects the unsigned subtraction below, which would wrap if the file
  // were shorter than its minimum.
  if (rec->file_size < PCT_SMALLEST_FILE || rec->file_size < rec->min_filesize) {
    rec->file_size = 0;
    return;
  }
  // Drops the bytes beyond the last whole step of 65536 above the stored size. With a stored size
  // of 1000 and 140000 bytes carved, 139000 % 65536 = 7928 goes, leaving 132072 = 1000 + 2 *
  // 65536.
  rec->file_size -= (rec->file_size - rec->min_filesize) % PCT_SIZE_WRAP;
}

static int pct_header_check(const unsigned char *block, unsigned int size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  // The last field read is two bytes at 546, hence the need for 548.
  if (size < PCT_HEADER_END)
    return SIGNATURE_NO_MATCH;
  const uint16_t top = read_be16(block, size, PCT_FRAME_TOP).value_or(0);
  const uint16_t left = read_be16(block, size, PCT_FRAME_LEFT).value_or(0);
  const uint16_t bottom = read_be16(block, size, PCT_FRAME_BOTTOM).value_or(0);
  const uint16_t right = read_be16(block, size, PCT_FRAME_RIGHT).value_or(0);
  const uint16_t a = read_be16(block, size, PCT_SOURCE_A).value_or(0);
  const uint16_t b = read_be16(block, size, PCT_SOURCE_B).value_or(0);
  const uint16_t c = read_be16(block, size, PCT_SOURCE_C).value_or(0);
  const uint16_t d = read_be16(block, size, PCT_SOURCE_D).value_or(0);
  if (top > bottom || left > right)
    return SIGNATURE_NO_MATCH;
  if (!((a <= c && b <= d) || (d <= c && b <= a)))
    return SIGNATURE_NO_MATCH;
  // Together with the order test above, this leaves only frames that start at 0, 0; an empty frame
  // still passes.
  if (top != 0 || left != 0 || b != 0)
    return SIGNATURE_NO_MATCH;
  accept_header(fresh, &format_pct);
  fresh->min_filesize = read_be16(block, size, PCT_PICTURE_SIZE).value_or(0);
  fresh->final_check = pct_final_check;
  return SIGNATURE_MATCH;
}

static void register_pct(format_stats *stats)
{
  // The signature sits past the 512-byte header, a two-byte size and an eight-byte frame: 512 + 2
  // + 8 = 522.
  register_signature(PCT_SIGNATURE_OFFSET, pct_header, sizeof(pct_header), pct_header_check, stats);
}
