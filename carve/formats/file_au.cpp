#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_au(format_stats *stats);

const format_descriptor format_au = {
    .extension = "au",
    .description = "Sun/NeXT audio data",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_au,
};

static const unsigned char au_magic[] = {'.', 's', 'n', 'd'};

// The data size field of Sun audio is often left unknown: the file runs to the next header.
static int au_header_check(const unsigned char * /*block*/, unsigned int /*size*/, unsigned int /*safe_header_only*/,
                           const file_recovery * /*current*/, file_recovery *fresh)
{
  accept_header(fresh, &format_au);
  fresh->min_filesize = 111;
  return SIGNATURE_MATCH;
}

static void register_au(format_stats *stats)
{
  register_signature(0, au_magic, sizeof(au_magic), au_header_check, stats);
}
