// WordPerfect documents give their length in the header.
#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_wpd(format_stats *stats);

const format_descriptor format_wpd = {
    .extension = "wpd",
    .description = "Corel Documents",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_wpd,
};

static const unsigned char wpd_header[4] = {0xFF, 'W', 'P', 'C'};

// The length field takes bytes 20 to 23, so 24 is the smallest file that holds it whole.
enum { WPD_SIZE = 20, WPD_MIN_SIZE = 24 };

static int wpd_header_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  // Little-endian; a block too short to hold the field gives a length of 0.
  accept_sized_header(fresh, &format_wpd, read_le32(block, read_size, WPD_SIZE).value_or(0));
  // Set after accept_sized_header, so that call cannot overwrite it.
  fresh->min_filesize = WPD_MIN_SIZE;
  return SIGNATURE_MATCH;
}

static void register_wpd(format_stats *stats)
{
  register_signature(0, wpd_header, sizeof(wpd_header), wpd_header_check, stats);
}
