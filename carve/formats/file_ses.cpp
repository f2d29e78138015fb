#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_ses(format_stats *stats);

const format_descriptor format_ses = {
    .extension = "ses",
    .description = "Cool Edit/Adobe Audition session",
    .register_signatures = register_ses,
};

static const unsigned char ses_magic[] = {'C', 'O', 'O', 'L', 'N', 'E', 'S', 'S'};

// A multitrack session states no length: it runs to the next header.
static int ses_header_check(const unsigned char * /*block*/, unsigned int /*size*/, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  return accept_header(fresh, &format_ses);
}

static void register_ses(format_stats *stats)
{
  register_signature(0, ses_magic, sizeof(ses_magic), ses_header_check, stats);
}
