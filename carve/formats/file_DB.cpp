/*
 * Recognises a data file by six fixed bytes at its start and opens a record with the DB extension.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_DB(format_stats *stats);

const format_descriptor format_DB = {
    .extension = "DB",
    .description = "",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_DB,
};

static const unsigned char DB_magic[6] = {0x19, 0x01, 0x00, 0x08, 0x02, ' '};

// These data files hold no length of their own.
static int DB_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                           file_recovery *fresh)
{
  // The signature match alone decides; no further byte is tested, and no block or final check is
  // set.
  return accept_header(fresh, &format_DB);
}

static void register_DB(format_stats *stats)
{
  register_signature(0, DB_magic, sizeof(DB_magic), DB_header_check, stats);
}
