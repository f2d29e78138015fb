// Compiled time-zone files, version 1 and 2 headers (the reserved bytes after
// the version are zero).
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_tz(format_stats *stats);

const format_descriptor format_tz = {
    .extension = "tz",
    .description = "Timezone info",
    .register_signatures = register_tz,
};

// All 20 bytes must match, so the version byte has to be 0 here or '2' in the next pattern; a
// header with '3' there fits neither.
static const unsigned char tz_v1[20] = {'T', 'Z', 'i', 'f', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
static const unsigned char tz_v2[20] = {'T', 'Z', 'i', 'f', '2', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

static int tz_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                           file_recovery *fresh)
{
  return accept_header(fresh, &format_tz);
}

static void register_tz(format_stats *stats)
{
  // One check serves both patterns, as it reads nothing from the block and both versions share a
  // descriptor.
  register_signature(0, tz_v1, sizeof(tz_v1), tz_header_check, stats);
  register_signature(0, tz_v2, sizeof(tz_v2), tz_header_check, stats);
}
