// Windows metafiles: the placeable header, the plain header, and the
// EMF-in-WMF comment header all open a file that runs to the next header.
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_wmf(format_stats *stats);

const format_descriptor format_wmf = {
    .extension = "wmf",
    .description = "Microsoft Windows Metafile",
    .max_filesize = 0x3200000ULL,
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_wmf,
};

static const unsigned char wmf_placeable[6] = {0xD7, 0xCD, 0xC6, 0x9A, 0x00, 0x00};
static const unsigned char wmf_emf_comment[6] = {0x20, 0x45, 0x4D, 0x46, 0x00, 0x00};
static const unsigned char wmf_plain[6] = {0x01, 0x00, 0x09, 0x00, 0x00, 0x03};

static int wmf_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  return accept_header(fresh, &format_wmf);
}

static void register_wmf(format_stats *stats)
{
  register_signature(0, wmf_placeable, sizeof(wmf_placeable), wmf_header_check, stats);
  register_signature(0, wmf_emf_comment, sizeof(wmf_emf_comment), wmf_header_check, stats);
  register_signature(0, wmf_plain, sizeof(wmf_plain), wmf_header_check, stats);
}
