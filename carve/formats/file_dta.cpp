#include <cstring>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_dta(format_stats *stats);

const format_descriptor format_dta = {
    .extension = "dta",
    .description = "SPSS",
    .enabled_by_default = 0,
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_dta,
};

// Release byte 0x71 or 0x72, then the byte order and file type.
static const unsigned char dta_magic1[3] = {0x71, 0x02, 0x01};
static const unsigned char dta_magic2[3] = {0x72, 0x02, 0x01};

enum { DTA_UNUSED = 3, DTA_LABEL = 10, DTA_LABEL_SIZE = 81, DTA_TIME_STAMP = 91, DTA_TIME_STAMP_SIZE = 18 };

// Three bytes are met by chance on a large disk, and the file has no end of
// its own: the byte after them is unused and zero, and the data label and
// the time stamp after the counts are zero-ended texts of their fixed size.
static int dta_header_check(const unsigned char *block, unsigned int size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  if (!span_fits(size, DTA_TIME_STAMP, DTA_TIME_STAMP_SIZE) || block[DTA_UNUSED] != 0 ||
      memchr(block + DTA_LABEL, 0, DTA_LABEL_SIZE) == nullptr ||
      memchr(block + DTA_TIME_STAMP, 0, DTA_TIME_STAMP_SIZE) == nullptr)
    return SIGNATURE_NO_MATCH;
  return accept_header(fresh, &format_dta);
}

static void register_dta(format_stats *stats)
{
  register_signature(0, dta_magic1, sizeof(dta_magic1), dta_header_check, stats);
  register_signature(0, dta_magic2, sizeof(dta_magic2), dta_header_check, stats);
}
