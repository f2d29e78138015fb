#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_swf(format_stats *stats);

const format_descriptor format_swf = {
    .extension = "swf",
    .description = "Macromedia Flash (Compiled)",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_swf,
};

static const unsigned char swf_compressed[3] = {'C', 'W', 'S'};
static const unsigned char swf_plain[3] = {'F', 'W', 'S'};

enum {
  SWF_VERSION = 3,
  SWF_LENGTH = 4,
  SWF_BODY = 8,
  // The versions movies were ever written in; compression came with 6.
  SWF_FIRST_VERSION = 1,
  SWF_FIRST_COMPRESSED_VERSION = 6,
  SWF_LAST_VERSION = 64,
  // The header, the smallest frame rectangle, the frame rate and count, and
  // the end tag.
  SWF_MIN_LENGTH = 15,
  ZLIB_DEFLATE = 0x08,
  ZLIB_PRESET_DICTIONARY = 0x20,
};

static bool plausible(const unsigned char *block, unsigned int size, unsigned int first_version)
{
  const unsigned int version = size > SWF_VERSION ? block[SWF_VERSION] : 0;
  return version >= first_version && version <= SWF_LAST_VERSION &&
         read_le32(block, size, SWF_LENGTH).value_or(0) >= SWF_MIN_LENGTH;
}

// A compressed movie keeps no more than its inflated length.
static void swc_final_check(file_recovery *rec)
{
  if (rec->file_size > rec->calculated_file_size)
    rec->file_size = rec->calculated_file_size;
}

// The length of a compressed movie is that of its inflated form: the carved
// bytes never run past it, but may end sooner. The movie body is a zlib
// stream, whose two header bytes check each other.
static int swc_header_check(const unsigned char *block, unsigned int size, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  if (size < SWF_BODY + 2 || !plausible(block, size, SWF_FIRST_COMPRESSED_VERSION))
    return SIGNATURE_NO_MATCH;
  const unsigned int method = block[SWF_BODY];
  const unsigned int flags = block[SWF_BODY + 1];
  if ((method & 0x0F) != ZLIB_DEFLATE || (method >> 4) > 7 || (flags & ZLIB_PRESET_DICTIONARY) != 0 ||
      (method << 8 | flags) % 31 != 0)
    return SIGNATURE_NO_MATCH;
  accept_header(fresh, &format_swf);
  fresh->extension = "swc";
  fresh->calculated_file_size = read_le32(block, size, SWF_LENGTH).value_or(0);
  fresh->block_check = block_check_size;
  fresh->final_check = swc_final_check;
  return SIGNATURE_MATCH;
}

static int swf_header_check(const unsigned char *block, unsigned int size, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  if (!plausible(block, size, SWF_FIRST_VERSION))
    return SIGNATURE_NO_MATCH;
  return accept_sized_header(fresh, &format_swf, read_le32(block, size, SWF_LENGTH).value_or(0));
}

static void register_swf(format_stats *stats)
{
  register_signature(0, swf_compressed, sizeof(swf_compressed), swc_header_check, stats);
  register_signature(0, swf_plain, sizeof(swf_plain), swf_header_check, stats);
}
