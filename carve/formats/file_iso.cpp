/*
 * Finds a disc image by a descriptor 0x8000 bytes into it and, where possible, works out its
 * length from the volume's block count and block size. The signature is registered at that same
 * offset, yet the check receives the block from the start of the image, so its field offsets count
 * from there.
 */
#include <cstring>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_iso(format_stats *stats);

const format_descriptor format_iso = {
    .extension = "iso",
    .description = "ISO",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_iso,
};

// A primary volume descriptor: type 1 and the standard identifier.
static const unsigned char iso_magic[6] = {0x01, 'C', 'D', '0', '0', '1'};
enum {
  ISO_DESCRIPTOR_OFFSET = 0x8000,
  ISO_SPACE_SIZE_LE = 0x8050,
  ISO_SPACE_SIZE_BE = 0x8054,
  ISO_BLOCK_SIZE_LE = 0x8080,
  ISO_BLOCK_SIZE_BE = 0x8082,
  ISO_MIN_BLOCK = ISO_DESCRIPTOR_OFFSET + 512,
};

// The volume's size is written twice, in both byte orders; only when the
// copies agree is it trusted.
static int iso_header_check(const unsigned char *block, unsigned int read_size, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  // The size test must come first, since the comparison reads at 0x8000. It also covers the four
  // size fields, the last of which ends at 0x8084.
  if (read_size < ISO_MIN_BLOCK || memcmp(block + ISO_DESCRIPTOR_OFFSET, iso_magic, sizeof(iso_magic)) != 0)
    return SIGNATURE_NO_MATCH;
  const uint32_t space_size = read_le32(block, read_size, ISO_SPACE_SIZE_LE).value_or(0);
  const uint16_t block_size = read_le16(block, read_size, ISO_BLOCK_SIZE_LE).value_or(0);
  // With both pairs equal, 300000 blocks of 2048 bytes give 614400000; a mismatch still accepts
  // the image, but without a length.
  if (space_size == read_be32(block, read_size, ISO_SPACE_SIZE_BE).value_or(0) &&
      block_size == read_be16(block, read_size, ISO_BLOCK_SIZE_BE).value_or(0))
    return accept_sized_header(fresh, &format_iso, (uint64_t)space_size * block_size);
  return accept_header(fresh, &format_iso);
}

static void register_iso(format_stats *stats)
{
  register_signature(ISO_DESCRIPTOR_OFFSET, iso_magic, sizeof(iso_magic), iso_header_check, stats);
}
