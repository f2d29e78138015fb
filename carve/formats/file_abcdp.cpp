// Binary property lists (address-book records among them) have no end of
// their own: they run to the next header.
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_abcdp(format_stats *stats);

const format_descriptor format_abcdp = {
    .extension = "abcdp",
    .description = "Apple binary property list",
    .register_signatures = register_abcdp,
};

static const unsigned char abcdp_header[8] = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};

enum { ABCDP_MARK_OFFSET = 9, ABCDP_MARK = 0x01 };

static int abcdp_header_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                              file_recovery *fresh)
{
  if (read_size <= ABCDP_MARK_OFFSET || block[ABCDP_MARK_OFFSET] != ABCDP_MARK)
    return SIGNATURE_NO_MATCH;
  return accept_header(fresh, &format_abcdp);
}

static void register_abcdp(format_stats *stats)
{
  register_signature(0, abcdp_header, sizeof(abcdp_header), abcdp_header_check, stats);
}
