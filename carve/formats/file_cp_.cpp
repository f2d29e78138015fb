/*
 * Accepts an SZDD file on its first ten bytes. The format's header records only the unpacked
 * length, so no length for the compressed file is set.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_cp_(format_stats *stats);

const format_descriptor format_cp_ = {
    .extension = "cp_",
    .description = "MS compress file (SZDD)",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_cp_,
};

// "SZDD", its fixed magic, and compression mode 'A'.
static const unsigned char szdd_magic[10] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A', 0x00};

static int cp__header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  // Mode and closing zero byte were already matched by the signature.
  return accept_header(fresh, &format_cp_);
}

static void register_cp_(format_stats *stats)
{
  register_signature(0, szdd_magic, sizeof(szdd_magic), cp__header_check, stats);
}
