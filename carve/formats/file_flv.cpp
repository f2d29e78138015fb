/*
 * Accepts a file when its four signature bytes are followed by a flags byte that announces video,
 * and leaves the end of the file open.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_flv(format_stats *stats);

const format_descriptor format_flv = {
    .extension = "flv",
    .description = "Macromedia",
    .max_filesize = 0xC800000ULL,
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_flv,
};

static const unsigned char flv_magic[4] = {'F', 'L', 'V', 0x01};

enum { FLV_FLAGS = 4, FLV_VIDEO_ONLY = 1, FLV_AUDIO_AND_VIDEO = 5 };

// Only files that hold video are taken; the tags carry no total length.
static int flv_header_check(const unsigned char *block, unsigned int size, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  // The size test comes first because the flags byte lies just past the signature. Flags of 1 and
  // 5 pass, while 4, audio alone, is refused.
  if (size <= FLV_FLAGS || (block[FLV_FLAGS] != FLV_VIDEO_ONLY && block[FLV_FLAGS] != FLV_AUDIO_AND_VIDEO))
    return SIGNATURE_NO_MATCH;
  return accept_header(fresh, &format_flv);
}

static void register_flv(format_stats *stats)
{
  register_signature(0, flv_magic, sizeof(flv_magic), flv_header_check, stats);
}
