/*
 * Accepts a file on a four-byte signature with no further test of its content.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_fs(format_stats *stats);

// As the check sets no size, the descriptor states its own maximum: 0xC800000 bytes, which is 200
// MiB.
const format_descriptor format_fs = {
    .extension = "fs",
    .description = "Zope",
    .max_filesize = 0xC800000ULL,
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_fs,
};

static const unsigned char fs_magic[4] = {'F', 'S', '2', '1'};

// Zope object stores hold no length of their own.
static int fs_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                           file_recovery *fresh)
{
  return accept_header(fresh, &format_fs);
}

static void register_fs(format_stats *stats)
{
  register_signature(0, fs_magic, sizeof(fs_magic), fs_header_check, stats);
}
