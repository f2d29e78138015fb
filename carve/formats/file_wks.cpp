// Lotus 1-2-3 worksheets have no end of their own: they run to the next header.
#include <cstring>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_wks(format_stats *stats);

const format_descriptor format_wks = {
    .extension = "wks",
    .description = "Lotus 1-2-3",
    .register_signatures = register_wks,
};

static const unsigned char wks_header[10] = {0x00, 0x00, 0x02, 0x00, 0x04, 0x04, 0x06, 0x00, 0x08, 0x00};
static const unsigned char wk4_header[8] = {0x00, 0x00, 0x1A, 0x00, 0x02, 0x10, 0x04, 0x00};

static int wks_header_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  // The check is not told which signature brought it here, so it compares the bytes again to
  // choose the extension. The patterns part at their third byte, 0x02 against 0x1A, so a block
  // fits at most one.
  if (span_fits(read_size, 0, sizeof(wks_header)) && memcmp(block, wks_header, sizeof(wks_header)) == 0)
    return accept_header(fresh, &format_wks);
  // Only 8 bytes are needed here, so a block of 8 or 9 bytes can still match.
  if (!span_fits(read_size, 0, sizeof(wk4_header)) || memcmp(block, wk4_header, sizeof(wk4_header)) != 0)
    return SIGNATURE_NO_MATCH;
  accept_header(fresh, &format_wks);
  // Set after accept_header, so that call cannot put another extension over it.
  fresh->extension = "wk4";
  return SIGNATURE_MATCH;
}

static void register_wks(format_stats *stats)
{
  register_signature(0, wks_header, sizeof(wks_header), wks_header_check, stats);
  register_signature(0, wk4_header, sizeof(wk4_header), wks_header_check, stats);
}
