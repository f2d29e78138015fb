#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_amr(format_stats *stats);

const format_descriptor format_amr = {
    .extension = "amr",
    .description = "Adaptive Multi-Rate",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_amr,
};

static const unsigned char amr_magic[] = {'#', '!', 'A', 'M', 'R', '\n'};

// An AMR file is a run of speech frames with no length: it runs to the next header.
static int amr_header_check(const unsigned char * /*block*/, unsigned int /*size*/, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  return accept_header(fresh, &format_amr);
}

static void register_amr(format_stats *stats)
{
  register_signature(0, amr_magic, sizeof(amr_magic), amr_header_check, stats);
}
