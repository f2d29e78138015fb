/*
 * Recognises an Exchange database by eight bytes near its start and accepts it without a size or
 * further checks.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_edb(format_stats *stats);

const format_descriptor format_edb = {
    .extension = "edb",
    .description = "Exchange Database",
    .register_signatures = register_edb,
};

static const unsigned char edb_magic[8] = {0xEF, 0xCD, 0xAB, 0x89, ' ', 0x06, 0x00, 0x00};

// Exchange databases hold no length the carver can trust.
static int edb_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  return accept_header(fresh, &format_edb);
}

static void register_edb(format_stats *stats)
{
  // The mark starts at byte 4, so a match begins four bytes into the file; those first four bytes
  // are not compared.
  register_signature(4, edb_magic, sizeof(edb_magic), edb_header_check, stats);
}
