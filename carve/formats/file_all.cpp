/*
 * Registers an eight-byte signature at offset 0 and accepts a match without reading the block
 * again. No length is found, so the only bounds on size are the descriptor's 50 MiB maximum and
 * the minimum set in the header check.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_all(format_stats *stats);

const format_descriptor format_all = {
    .extension = "all",
    .description = "Cubase Song file: .all",
    .max_filesize = 0x3200000ULL,
    .register_signatures = register_all,
};

static const unsigned char all_magic[] = {0x00, 0x00, 0x00, 0x48, 0x00, 0x00, 0x06, 0x04};

// A Cubase song is recognised by its first bytes only.
static int all_header_check(const unsigned char * /*block*/, unsigned int /*size*/, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  accept_header(fresh, &format_all);
  // This goes on top of what accept_header has set up.
  fresh->min_filesize = 122;
  return SIGNATURE_MATCH;
}

static void register_all(format_stats *stats)
{
  register_signature(0, all_magic, sizeof(all_magic), all_header_check, stats);
}
