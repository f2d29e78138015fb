/*
 * Recognises a password database by eight bytes at offset 0 and sets a minimum size on its record.
 * The check reads nothing from the block and takes no length from it, so the signature is the only
 * test made here.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_kdb(format_stats *stats);

const format_descriptor format_kdb = {
    .extension = "kdb",
    .description = "KeePassX",
    .register_signatures = register_kdb,
};

static const unsigned char kdb_magic[8] = {0x03, 0xD9, 0xA2, 0x9A, 'e', 0xFB, 'K', 0xB5};

enum { KDB_MIN_SIZE = 124 };

// A KeePass 1 database is at least its 124-byte header.
static int kdb_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  accept_header(fresh, &format_kdb);
  fresh->min_filesize = KDB_MIN_SIZE;
  return SIGNATURE_MATCH;
}

static void register_kdb(format_stats *stats)
{
  register_signature(0, kdb_magic, sizeof(kdb_magic), kdb_header_check, stats);
}
