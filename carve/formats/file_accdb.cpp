/*
 * Recognises an Access database by its 20-byte opening, which includes the engine name and the
 * zero after it, and opens a record with the accdb extension.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_accdb(format_stats *stats);

const format_descriptor format_accdb = {
    .extension = "accdb",
    .description = "Access Data Base",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_accdb,
};

static const unsigned char accdb_magic[20] = {0x00, 0x01, 0x00, 0x00, 'S', 't', 'a', 'n', 'd', 'a', 'r', 'd', ' ', 'A', 'C', 'E', ' ', 'D', 'B', 0x00};

// ACE databases carry no size; the next header or the size limit ends them.
static int accdb_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                              file_recovery *fresh)
{
  // The signature is long enough to stand alone, so the block is not looked at again.
  return accept_header(fresh, &format_accdb);
}

static void register_accdb(format_stats *stats)
{
  register_signature(0, accdb_magic, sizeof(accdb_magic), accdb_header_check, stats);
}
