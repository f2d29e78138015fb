#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_fdb(format_stats *stats);

const format_descriptor format_fdb = {
    .extension = "fdb",
    .description = "Microsoft Dynamics NAV (MS Navision)",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_fdb,
};

static const unsigned char fdb_magic[7] = {0x00, 0x00, 0x00, 0x5C, 0xA0, 0x83, 0x02};

// The database repeats this mark inside itself, so while one is being carved
// the mark is part of it, not a new file.
static int fdb_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *current,
                            file_recovery *fresh)
{
  if (is_carving(current, &format_fdb))
    return SIGNATURE_NO_MATCH;
  return accept_header(fresh, &format_fdb);
}

static void register_fdb(format_stats *stats)
{
  register_signature(5, fdb_magic, sizeof(fdb_magic), fdb_header_check, stats);
}
