#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_7z(format_stats *stats);

const format_descriptor format_7z = {
    .extension = "7z",
    .description = "7zip archive file",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_7z,
};

static const unsigned char sevenzip_magic[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
enum { SEVENZIP_START_HEADER_SIZE = 32, SEVENZIP_MIN_SIZE = 31 };

// The start header says where the archive's closing header lies and how long
// it is; the archive ends with it.
static int sevenzip_header_check(const unsigned char *block, unsigned int read_size, unsigned int /*safe_header_only*/,
                                 const file_recovery * /*current*/, file_recovery *fresh)
{
  const uint64_t next_header_offset = read_le64(block, read_size, 12).value_or(0);
  const uint64_t next_header_size = read_le64(block, read_size, 20).value_or(0);
  // Sizes whose sum wraps would make a tiny file out of any such bytes.
  if (next_header_offset > UINT64_MAX - SEVENZIP_START_HEADER_SIZE ||
      next_header_size > UINT64_MAX - SEVENZIP_START_HEADER_SIZE - next_header_offset)
    return SIGNATURE_NO_MATCH;
  accept_sized_header(fresh, &format_7z, next_header_offset + next_header_size + SEVENZIP_START_HEADER_SIZE);
  fresh->min_filesize = SEVENZIP_MIN_SIZE;
  return SIGNATURE_MATCH;
}

static void register_7z(format_stats *stats)
{
  register_signature(0, sevenzip_magic, sizeof(sevenzip_magic), sevenzip_header_check, stats);
}
