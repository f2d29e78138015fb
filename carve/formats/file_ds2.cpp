/*
 * Accepts a dictation recording on its 4-byte signature, then adds a minimum size and the
 * recording time to the recovery record.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_ds2(format_stats *stats);

const format_descriptor format_ds2 = {
    .extension = "ds2",
    .description = "Digital Speech Standard v2",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_ds2,
};

static const unsigned char ds2_magic[4] = {0x03, 'd', 's', '2'};

enum { DS2_MIN_SIZE = 512 };

static int ds2_header_check(const unsigned char *block, unsigned int size, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  accept_header(fresh, &format_ds2);
  fresh->min_filesize = DS2_MIN_SIZE;
  // The time is read by the same function as for the older dss format, which returns 0 when the
  // block ends before byte 50.
  fresh->time = dictation_time(block, size);
  return SIGNATURE_MATCH;
}

static void register_ds2(format_stats *stats)
{
  register_signature(0, ds2_magic, sizeof(ds2_magic), ds2_header_check, stats);
}
