/*
 * Recognises cabinets by "MSCF" and format version 1.3, and takes the length from the header.
 */
#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_cab(format_stats *stats);

const format_descriptor format_cab = {
    .extension = "cab",
    .description = "Microsoft Cabinet archive",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_cab,
};

static const unsigned char cab_magic[4] = {'M', 'S', 'C', 'F'};
enum { CAB_SIZE_OFFSET = 8, CAB_VERSION_OFFSET = 24, CAB_VERSION_1_3 = 0x0103 };

static int cab_header_check(const unsigned char *block, unsigned int read_size, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  // The version is stored as bytes 03 01. A block too short to hold it reads as 0 and is refused.
  if (read_le16(block, read_size, CAB_VERSION_OFFSET).value_or(0) != CAB_VERSION_1_3)
    return SIGNATURE_NO_MATCH;
  // The version at 24 has been read by now, so the size at 8 is within the block too.
  return accept_sized_header(fresh, &format_cab, read_le32(block, read_size, CAB_SIZE_OFFSET).value_or(0));
}

static void register_cab(format_stats *stats)
{
  register_signature(0, cab_magic, sizeof(cab_magic), cab_header_check, stats);
}
