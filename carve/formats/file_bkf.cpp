/*
 * Accepts a backup set on the four letters TAPE at offset 0, with no other field read.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_bkf(format_stats *stats);

// The maximum is the largest 64-bit value, so in effect this format sets no upper limit.
const format_descriptor format_bkf = {
    .extension = "bkf",
    .description = "MS Backup file",
    .max_filesize = 0xFFFFFFFFFFFFFFFFULL,
    .register_signatures = register_bkf,
};

// The tape header descriptor block that opens a backup set.
static const unsigned char bkf_magic[4] = {'T', 'A', 'P', 'E'};
enum { BKF_MIN_SIZE = 4 };

static int bkf_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  accept_header(fresh, &format_bkf);
  // Four bytes is just the length of the signature.
  fresh->min_filesize = BKF_MIN_SIZE;
  return SIGNATURE_MATCH;
}

static void register_bkf(format_stats *stats)
{
  register_signature(0, bkf_magic, sizeof(bkf_magic), bkf_header_check, stats);
}
