// QuarkXPress documents: "XPR3" at the start, or after a byte-order mark.
#include <cstring>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_qxd(format_stats *stats);

const format_descriptor format_qxd = {
    .extension = "qxd",
    .description = "QuarkXpress Document",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_qxd,
};

static const unsigned char qxd_header[4] = {'X', 'P', 'R', '3'};
static const unsigned char qxp_intel_header[6] = {'I', 'I', 'X', 'P', 'R', '3'};
static const unsigned char qxp_motorola_header[6] = {'M', 'M', 'X', 'P', 'R', '3'};

// Only the byte-order forms start here; in them the XPR3 text itself begins at byte 4.
enum { QXP_MARK_OFFSET = 2 };

// Shared by all three signatures, so it compares the bytes again to choose the extension: qxd when
// XPR3 opens the block, qxp when II or MM precedes it. The plain form is tried first and wins if
// both would fit.
static int qxd_header_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  if (span_fits(read_size, 0, sizeof(qxd_header)) && memcmp(block, qxd_header, sizeof(qxd_header)) == 0) {
    accept_header(fresh, &format_qxd);
    return SIGNATURE_MATCH;
  }
  // Both marks are six bytes long, so one span test covers the two comparisons: from offset 2 the
  // block must hold at least 8 bytes. The test has to stay in front of the memcmp calls.
  if (!span_fits(read_size, QXP_MARK_OFFSET, sizeof(qxp_intel_header)) ||
      (memcmp(block + QXP_MARK_OFFSET, qxp_intel_header, sizeof(qxp_intel_header)) != 0 &&
       memcmp(block + QXP_MARK_OFFSET, qxp_motorola_header, sizeof(qxp_motorola_header)) != 0))
    return SIGNATURE_NO_MATCH;
  accept_header(fresh, &format_qxd);
  fresh->extension = "qxp";
  return SIGNATURE_MATCH;
}

static void register_qxd(format_stats *stats)
{
  register_signature(0, qxd_header, sizeof(qxd_header), qxd_header_check, stats);
  register_signature(QXP_MARK_OFFSET, qxp_intel_header, sizeof(qxp_intel_header), qxd_header_check, stats);
  register_signature(QXP_MARK_OFFSET, qxp_motorola_header, sizeof(qxp_motorola_header), qxd_header_check, stats);
}
