/*
 * Recognises a Navision backup by its opening text and accepts it without a size or further
 * checks.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_fbk(format_stats *stats);

const format_descriptor format_fbk = {
    .extension = "fbk",
    .description = "Microsoft Dynamics NAV (MS Navision)",
    .register_signatures = register_fbk,
};

// The closing space is part of the signature, so "TableData" followed by another character is not
// taken as a backup.
static const unsigned char fbk_magic[10] = {'T', 'a', 'b', 'l', 'e', 'D', 'a', 't', 'a', ' '};

// Navision backups hold no length of their own.
static int fbk_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  return accept_header(fresh, &format_fbk);
}

static void register_fbk(format_stats *stats)
{
  register_signature(0, fbk_magic, sizeof(fbk_magic), fbk_header_check, stats);
}
