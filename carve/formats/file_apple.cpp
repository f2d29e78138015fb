/*
 * Accepts a file on its first eight bytes alone. Nothing after the version is read, so neither a
 * length nor a final check is set.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_apple(format_stats *stats);

const format_descriptor format_apple = {
    .extension = "apple",
    .description = "AppleSingle/AppleDouble",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_apple,
};

// The AppleDouble magic and version 2.
static const unsigned char apple_magic[8] = {0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00};

static int apple_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                              file_recovery *fresh)
{
  // The signature match is the whole test, which is why the block and its size go unused.
  return accept_header(fresh, &format_apple);
}

static void register_apple(format_stats *stats)
{
  register_signature(0, apple_magic, sizeof(apple_magic), apple_header_check, stats);
}
