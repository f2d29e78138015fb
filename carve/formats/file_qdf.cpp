/*
 * Recognises a data file by six bytes at offset 0 and accepts it at once, leaving the size open.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_qdf(format_stats *stats);

const format_descriptor format_qdf = {
    .extension = "qdf",
    .description = "Quicken",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_qdf,
};

// The two closing zeros are part of the match, so sizeof has to count them too.
static const unsigned char qdf_magic[6] = {0xAC, 0x9E, 0xBD, 0x8F, 0x00, 0x00};

// Quicken data files hold no length of their own.
static int qdf_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  return accept_header(fresh, &format_qdf);
}

static void register_qdf(format_stats *stats)
{
  register_signature(0, qdf_magic, sizeof(qdf_magic), qdf_header_check, stats);
}
