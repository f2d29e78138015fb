/*
 * Recognises a Freehand 10 drawing by a 36-byte opening and accepts it without a known size, but
 * with a minimum one.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_fh10(format_stats *stats);

const format_descriptor format_fh10 = {
    .extension = "fh10",
    .description = "Macromedia Freehand 10",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_fh10,
};

// The readable name "FreeHand10" starts at byte 26; the binary bytes before it must match too, so
// the name alone in some text is not enough.
static const unsigned char fh10_magic[36] = {0x1C, 0x01, 0x00, 0x00, 0x02, 0x00, 0x04, 0x1C, 0x01, 0x14, 0x00, 0x02,
                                             0x00, 0x14, 0x1C, 0x01, 0x16, 0x00, 0x02, 0x00, 0x08, 0x1C, 0x01, 0x1E,
                                             0x00, 0x0A, 'F',  'r',  'e',  'e',  'H',  'a',  'n',  'd',  '1',  '0'};

enum { FH10_MIN_SIZE = 4096 };

static int fh10_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                             file_recovery *fresh)
{
  accept_header(fresh, &format_fh10);
  // The header gives no size to check, so this lower limit is the one size rule set here.
  fresh->min_filesize = FH10_MIN_SIZE;
  return SIGNATURE_MATCH;
}

static void register_fh10(format_stats *stats)
{
  register_signature(0, fh10_magic, sizeof(fh10_magic), fh10_header_check, stats);
}
