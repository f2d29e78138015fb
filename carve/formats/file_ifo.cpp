#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_ifo(format_stats *stats);

const format_descriptor format_ifo = {
    .extension = "ifo",
    .description = "DVD Video manager or title set",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_ifo,
};

static const unsigned char ifo_manager[12] = {'D', 'V', 'D', 'V', 'I', 'D', 'E', 'O', '-', 'V', 'M', 'G'};
static const unsigned char ifo_title_set[12] = {'D', 'V', 'D', 'V', 'I', 'D', 'E', 'O', '-', 'V', 'T', 'S'};

// The information file of a video manager or a title set; it runs to the next header.
static int ifo_header_check(const unsigned char * /*block*/, unsigned int /*size*/, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  return accept_header(fresh, &format_ifo);
}

static void register_ifo(format_stats *stats)
{
  register_signature(0, ifo_manager, sizeof(ifo_manager), ifo_header_check, stats);
  register_signature(0, ifo_title_set, sizeof(ifo_title_set), ifo_header_check, stats);
}
