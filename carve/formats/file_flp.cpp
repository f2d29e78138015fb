/*
 * Recognises a file by its eight-byte chunk head and computes its full size at once from a single
 * length field, so no later walk or final check is set here.
 */
#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_flp(format_stats *stats);

const format_descriptor format_flp = {
    .extension = "flp",
    .description = "Fruity Loop",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_flp,
};

static const unsigned char flp_magic[8] = {'F', 'L', 'h', 'd', 0x06, 0x00, 0x00, 0x00};

// The header chunk (14 bytes), then the one data chunk "FLdt" and its length.
enum { FLP_DATA_LENGTH = 18, FLP_DATA_START = 22 };

static int flp_header_check(const unsigned char *block, unsigned int size, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  // The cast widens the length before the addition, so a value near 0xFFFFFFFF cannot wrap to a
  // small size. A length of 1000 gives 1022.
  return accept_sized_header(fresh, &format_flp, (uint64_t)read_le32(block, size, FLP_DATA_LENGTH).value_or(0) + FLP_DATA_START);
}

static void register_flp(format_stats *stats)
{
  register_signature(0, flp_magic, sizeof(flp_magic), flp_header_check, stats);
}
