/*
 * Recognises a Reason song by the text at its very start and hands the record to the shared accept
 * helper. The check ignores the block it is given, so the registered signature is the whole test.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_rns(format_stats *stats);

const format_descriptor format_rns = {
    .extension = "rns",
    .description = "Reason Audio File",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_rns,
};

// Spelled as single characters, so sizeof counts the text alone, with no terminating zero to
// match.
static const unsigned char rns_magic[] = {'P', 'r', 'o', 'p', 'e', 'l', 'l', 'e', 'r', 'h', 'e', 'a', 'd', 's', ' ', 'R', 'e', 'a', 's', 'o', 'n', ' ', 'S', 'o', 'n', 'g', ' ', 'F', 'i', 'l', 'e'};

// A Reason song states no length: it runs to the next header.
static int rns_header_check(const unsigned char * /*block*/, unsigned int /*size*/, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  return accept_header(fresh, &format_rns);
}

static void register_rns(format_stats *stats)
{
  register_signature(0, rns_magic, sizeof(rns_magic), rns_header_check, stats);
}
