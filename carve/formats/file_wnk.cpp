/*
 * Registers a six-byte magic at offset 0 and accepts every block that the signature search hands
 * over, taking no length from it.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_wnk(format_stats *stats);

const format_descriptor format_wnk = {
    .extension = "wnk",
    .description = "Wink",
    .lists = FORMAT_IN_PICTURE_LIST,
    .register_signatures = register_wnk,
};

static const unsigned char wnk_magic[] = {0x52, 0x50, 0x4B, 0x57, 0x49, 0x02};

// A Wink recording is recognised by its first bytes only.
static int wnk_header_check(const unsigned char * /*block*/, unsigned int /*size*/, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  return accept_header(fresh, &format_wnk);
}

static void register_wnk(format_stats *stats)
{
  // The array takes its size from its initialiser, so the registered length stays right if bytes
  // are added to the magic.
  register_signature(0, wnk_magic, sizeof(wnk_magic), wnk_header_check, stats);
}
