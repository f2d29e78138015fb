#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_sib(format_stats *stats);

const format_descriptor format_sib = {
    .extension = "sib",
    .description = "Sibelius",
    .register_signatures = register_sib,
};

static const unsigned char sib_magic[] = {0x0F, 'S', 'I', 'B', 'E', 'L', 'I', 'U', 'S'};

// A Sibelius score is recognised by its first bytes only.
static int sib_header_check(const unsigned char * /*block*/, unsigned int /*size*/, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  return accept_header(fresh, &format_sib);
}

static void register_sib(format_stats *stats)
{
  register_signature(0, sib_magic, sizeof(sib_magic), sib_header_check, stats);
}
