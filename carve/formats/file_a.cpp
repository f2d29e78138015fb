/*
 * Recognises Unix archives by their eight-byte opening line and tells Debian packages apart by the
 * start of the first member's name. Both share one descriptor and differ only in the record's
 * extension.
 */
#include <cstring>

#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_a(format_stats *stats);

const format_descriptor format_a = {
    .extension = "a",
    .description = "Unix Archive/Debian package",
    .register_signatures = register_a,
};

static const unsigned char ar_magic[8] = {'!', '<', 'a', 'r', 'c', 'h', '>', '\n'};
// A Debian package's first member is "debian-binary".
static const unsigned char deb_magic[14] = {'!', '<', 'a', 'r', 'c', 'h', '>', '\n', 'd', 'e', 'b', 'i', 'a', 'n'};

static int a_header_check(const unsigned char *block, unsigned int read_size, unsigned int /*safe_header_only*/,
                          const file_recovery * /*current*/, file_recovery *fresh)
{
  accept_header(fresh, &format_a);
  // The signature covers only eight bytes, so the longer comparison needs its own length test. The
  // extension is changed after accept_header, which would overwrite it.
  if (read_size >= sizeof(deb_magic) && memcmp(block, deb_magic, sizeof(deb_magic)) == 0)
    fresh->extension = "deb";
  return SIGNATURE_MATCH;
}

static void register_a(format_stats *stats)
{
  register_signature(0, ar_magic, sizeof(ar_magic), a_header_check, stats);
}
