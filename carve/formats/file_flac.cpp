#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_flac(format_stats *stats);

const format_descriptor format_flac = {
    .extension = "flac",
    .description = "FLAC audio",
    .max_filesize = 0x6400000ULL,
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_flac,
};

static const unsigned char flac_magic[] = {'f', 'L', 'a', 'C'};

// A FLAC stream states no total length: the file runs to the next header.
static int flac_header_check(const unsigned char * /*block*/, unsigned int /*size*/, unsigned int /*safe_header_only*/,
                             const file_recovery * /*current*/, file_recovery *fresh)
{
  return accept_header(fresh, &format_flac);
}

static void register_flac(format_stats *stats)
{
  register_signature(0, flac_magic, sizeof(flac_magic), flac_header_check, stats);
}
