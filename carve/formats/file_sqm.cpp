/*
 * Recognises a Messenger quality log by six bytes at offset 0, the closing zero included. With no
 * length read from the file, the descriptor sets a limit of 0x6400000 bytes, which is 100 MiB.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_sqm(format_stats *stats);

const format_descriptor format_sqm = {
    .extension = "sqm",
    .description = "Windows Live Messenger Log File",
    .max_filesize = 0x6400000ULL,
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_sqm,
};

static const unsigned char sqm_magic[6] = {'M', 'S', 'Q', 'M', 'x', 0x00};

// Quality-monitor logs hold no length of their own.
static int sqm_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  return accept_header(fresh, &format_sqm);
}

static void register_sqm(format_stats *stats)
{
  register_signature(0, sqm_magic, sizeof(sqm_magic), sqm_header_check, stats);
}
