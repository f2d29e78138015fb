// Papyrus documents have no end of their own: they run to the next header.
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_pap(format_stats *stats);

// With no length or end marker to go by, the limit of 0x100000 bytes (1 MiB) keeps a document from
// growing on through unrelated data.
const format_descriptor format_pap = {
    .extension = "pap",
    .description = "Papyrus word file",
    .max_filesize = 0x100000ULL,
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_pap,
};

static const unsigned char pap_header[4] = {'P', 'A', 'P', '1'};

static int pap_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  // The four signature bytes are the only evidence asked for.
  return accept_header(fresh, &format_pap);
}

static void register_pap(format_stats *stats)
{
  register_signature(0, pap_header, sizeof(pap_header), pap_header_check, stats);
}
