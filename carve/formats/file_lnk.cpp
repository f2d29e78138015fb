// Windows shortcuts: the header's flags say which variable parts follow;
// walking them gives the file's length.
#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_lnk(format_stats *stats);

const format_descriptor format_lnk = {
    .extension = "lnk",
    .description = "MS Windows Link",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_lnk,
};

static const unsigned char lnk_header[20] = {0x4C, 0x00, 0x00, 0x00, 0x01, 0x14, 0x02, 0x00, 0x00, 0x00,
                                             0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

enum : uint32_t {
  LNK_FLAGS = 20,
  LNK_FIRST_PART = 76,
  LNK_HAS_ID_LIST = 0x01,
  LNK_HAS_LOCATION = 0x02,
  LNK_UNICODE = 0x80,
  LNK_HAS_ICON_PRODUCT = 0x800,
  LNK_HAS_ICON_COMPONENT = 0x1000,
  LNK_EXTRA_TERMINAL = 4,
};

// Flags of the counted strings, in their order: description, relative
// path, working directory, command line, icon file name.
static const uint32_t lnk_string_flags[] = {0x04, 0x08, 0x10, 0x20, 0x40};

static int lnk_header_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  const uint32_t flags = read_le32(block, read_size, LNK_FLAGS).value_or(0);
  uint64_t pos = LNK_FIRST_PART;
  if ((flags & LNK_HAS_ID_LIST) != 0) {
    const uint16_t size = read_le16(block, read_size, pos).value_or(0);
    pos += (uint64_t)size + 2;
  }
  if (pos + 4 >= read_size)
    return SIGNATURE_NO_MATCH;
  // The location block's size counts its own four bytes.
  if ((flags & LNK_HAS_LOCATION) != 0) {
    const uint32_t size = read_le32(block, read_size, pos).value_or(0);
    pos += size;
  }
  if (pos + 2 >= read_size)
    return SIGNATURE_NO_MATCH;
  for (const uint32_t flag : lnk_string_flags) {
    if ((flags & flag) == 0)
      continue;
    const uint16_t count = read_le16(block, read_size, pos).value_or(0);
    pos += 2 + ((flags & LNK_UNICODE) != 0 ? 2 * (uint64_t)count : count);
    if (pos + 2 >= read_size)
      return SIGNATURE_NO_MATCH;
  }
  if ((flags & LNK_HAS_ICON_PRODUCT) != 0) {
    const uint16_t count = read_le16(block, read_size, pos).value_or(0);
    pos += (uint64_t)count + 2;
    if (pos + 2 >= read_size)
      return SIGNATURE_NO_MATCH;
  }
  if ((flags & LNK_HAS_ICON_COMPONENT) != 0) {
    const uint16_t count = read_le16(block, read_size, pos).value_or(0);
    pos += (uint64_t)count + 2;
  }
  // Extra data blocks, each counting its own size field, up to the
  // terminal block of less than four bytes.
  while (true) {
    if (pos + 4 >= read_size)
      return SIGNATURE_NO_MATCH;
    const uint32_t size = read_le32(block, read_size, pos).value_or(0);
    if (size < LNK_EXTRA_TERMINAL) {
      pos += LNK_EXTRA_TERMINAL;
      break;
    }
    pos += size;
  }
  return accept_sized_header(fresh, &format_lnk, pos);
}

static void register_lnk(format_stats *stats)
{
  register_signature(0, lnk_header, sizeof(lnk_header), lnk_header_check, stats);
}
