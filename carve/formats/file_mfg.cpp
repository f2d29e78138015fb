/*
 * Recognises a Pro/ENGINEER manufacturing file by its opening text and leaves the setup of the new
 * file to the shared accept_ugc_header.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_mfg(format_stats *stats);

const format_descriptor format_mfg = {
    .extension = "mfg",
    .description = "Pro/ENGINEER Manufacturing",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_mfg,
};

// Stops at "ASSEM" with no closing zero, so whatever follows that prefix is accepted.
static const unsigned char mfg_magic[16] = {'#', 'U', 'G', 'C', ':', '2', ' ', 'M', 'F', 'G', '_', 'A', 'S', 'S', 'E', 'M'};

static int mfg_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  return accept_ugc_header(fresh, &format_mfg);
}

static void register_mfg(format_stats *stats)
{
  register_signature(0, mfg_magic, sizeof(mfg_magic), mfg_header_check, stats);
}
