/*
 * Recognises bzip2 data by "BZh", a level character and the magic of the first compressed block.
 * No length is set.
 */
#include <cstring>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_bz2(format_stats *stats);

const format_descriptor format_bz2 = {
    .extension = "bz2",
    .description = "bzip2 compressed data",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_bz2,
};

static const unsigned char bz2_magic[3] = {'B', 'Z', 'h'};
// The first block's magic, the digits of pi.
static const unsigned char bz2_block_magic[6] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
enum { BZ2_LEVEL_OFFSET = 3, BZ2_BLOCK_MAGIC_OFFSET = 4 };

static int bz2_header_check(const unsigned char *block, unsigned int read_size, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  // Ten bytes must be readable, four of head and six of block magic, which also covers the level
  // byte at 3. An empty bzip2 stream holds no block and is therefore refused.
  if (!span_fits(read_size, BZ2_BLOCK_MAGIC_OFFSET, sizeof(bz2_block_magic)) || block[BZ2_LEVEL_OFFSET] < '0' ||
      memcmp(block + BZ2_BLOCK_MAGIC_OFFSET, bz2_block_magic, sizeof(bz2_block_magic)) != 0)
    return SIGNATURE_NO_MATCH;
  return accept_header(fresh, &format_bz2);
}

static void register_bz2(format_stats *stats)
{
  register_signature(0, bz2_magic, sizeof(bz2_magic), bz2_header_check, stats);
}
