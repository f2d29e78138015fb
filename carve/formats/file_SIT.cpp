/*
 * Recognises an image file by a 14-byte text at its start and opens a record with the SIT
 * extension.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_SIT(format_stats *stats);

const format_descriptor format_SIT = {
    .extension = "SIT",
    .description = "Mikron image",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_SIT,
};

static const unsigned char sit_magic[14] = {'7', '1', '0', '0', ' ', '3', '.', '3', 'D', ' ', '7', '1', '0', '0'};

static int SIT_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  // No size, block check or final check is set, so nothing in the data itself marks the end.
  return accept_header(fresh, &format_SIT);
}

static void register_SIT(format_stats *stats)
{
  register_signature(0, sit_magic, sizeof(sit_magic), SIT_header_check, stats);
}
