/*
 * Recognises an SQLite 3 database by the text at offset 0 and accepts it on that alone. The
 * signature stops at the digit 3, so the byte after it is not compared.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_sqlite(format_stats *stats);

const format_descriptor format_sqlite = {
    .extension = "sqlite",
    .description = "SQLite",
    .register_signatures = register_sqlite,
};

static const unsigned char sqlite_magic[15] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3'};

// The page count of the header is not trusted: older writers leave it stale.
static int sqlite_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                               file_recovery *fresh)
{
  return accept_header(fresh, &format_sqlite);
}

static void register_sqlite(format_stats *stats)
{
  register_signature(0, sqlite_magic, sizeof(sqlite_magic), sqlite_header_check, stats);
}
