#include <cstring>

#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

// A camera's side file of a few kilobytes, known by three letters alone and
// with no end of its own: three letters met by chance in random data must
// not run on for gigabytes to the next header, so it is kept to this size.
const format_descriptor format_dsc = {
    .extension = "dsc",
    .description = "Nikon dsc",
    .max_filesize = 0x100000ULL,
    .recover = 0,
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_dsc,
};

static const unsigned char dsc_magic[3] = {'M', 'L', 'T'};
enum { DSC_MAGIC_OFFSET = 588, DSC_MIN_BLOCK = 1024 };

static int dsc_header_check(const unsigned char *block, unsigned int size, unsigned int, const file_recovery *,
                           file_recovery *fresh)
{
  if (size < DSC_MIN_BLOCK || memcmp(block + DSC_MAGIC_OFFSET, dsc_magic, sizeof(dsc_magic)) != 0)
    return SIGNATURE_NO_MATCH;
  return accept_header(fresh, &format_dsc);
}

void register_dsc(format_stats *stats)
{
  register_signature(DSC_MAGIC_OFFSET, dsc_magic, sizeof(dsc_magic), dsc_header_check, stats);
}
