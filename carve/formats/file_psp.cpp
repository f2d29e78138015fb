/*
 * Recognises a picture by a fixed 25-byte text at offset 0 and accepts it without looking at any
 * other byte. The check sets no size, minimum or end test of its own.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_psp(format_stats *stats);

const format_descriptor format_psp = {
    .extension = "psp",
    .description = "Paint Shop Pro Image File",
    .lists = FORMAT_IN_SHORT_LIST | FORMAT_IN_PICTURE_LIST,
    .register_signatures = register_psp,
};

// Exactly 25 elements with no closing zero, so sizeof gives the number of bytes to match.
static const char psp_header[25] = {'P', 'a', 'i', 'n', 't', ' ', 'S', 'h', 'o', 'p', ' ', 'P', 'r',
                                    'o', ' ', 'I', 'm', 'a', 'g', 'e', ' ', 'F', 'i', 'l', 'e'};

// Nothing in the header bounds the file: it runs on to the next header.
static int psp_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  return accept_header(fresh, &format_psp);
}

static void register_psp(format_stats *stats)
{
  register_signature(0, psp_header, sizeof(psp_header), psp_header_check, stats);
}
