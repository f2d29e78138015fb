#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_ptb(format_stats *stats);

const format_descriptor format_ptb = {
    .extension = "ptb",
    .description = "PowerTab",
    .max_filesize = 0xA00000ULL,
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_ptb,
};

static const unsigned char ptb_magic[] = {'p', 't', 'a', 'b'};

// A PowerTab file states no length: it runs to the next header.
static int ptb_header_check(const unsigned char * /*block*/, unsigned int /*size*/, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  return accept_header(fresh, &format_ptb);
}

static void register_ptb(format_stats *stats)
{
  register_signature(0, ptb_magic, sizeof(ptb_magic), ptb_header_check, stats);
}
