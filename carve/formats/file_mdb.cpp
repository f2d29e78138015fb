/*
 * Recognises a Jet database by the twenty bytes at offset 0, with no further test of the block.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_mdb(format_stats *stats);

const format_descriptor format_mdb = {
    .extension = "mdb",
    .description = "Access Data Base",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_mdb,
};

// The binary lead and the closing zero belong to the match, so the text "Standard Jet DB" in a
// document does not pass.
static const unsigned char mdb_magic[20] = {0x00, 0x01, 0x00, 0x00, 'S', 't', 'a', 'n', 'd', 'a', 'r', 'd', ' ', 'J', 'e', 't', ' ', 'D', 'B', 0x00};

// Jet databases carry no size; the next header or the size limit ends them.
static int mdb_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  return accept_header(fresh, &format_mdb);
}

static void register_mdb(format_stats *stats)
{
  register_signature(0, mdb_magic, sizeof(mdb_magic), mdb_header_check, stats);
}
