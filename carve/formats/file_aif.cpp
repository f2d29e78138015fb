/*
 * Recognises AIFF and AIFC audio by a FORM chunk whose type at byte 8 names one of the two, and
 * takes the file's length from the chunk's size field.
 */
#include <cstring>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_aif(format_stats *stats);

const format_descriptor format_aif = {
    .extension = "aif",
    .description = "Audio Interchange File Format",
    .register_signatures = register_aif,
};

static const unsigned char aif_form[4] = {'F', 'O', 'R', 'M'};

static int aif_header_check(const unsigned char *block, unsigned int size, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  // Other IFF forms (ILBM pictures, 8SVX) share the chunk header.
  if (size < 12 || (memcmp(block + 8, "AIFF", 4) != 0 && memcmp(block + 8, "AIFC", 4) != 0))
    return SIGNATURE_NO_MATCH;
  // The big-endian field leaves out its own 8-byte chunk head: 1000 gives 1008. Widening before
  // the addition keeps 0xFFFFFFFF from wrapping in 32 bits.
  return accept_sized_header(fresh, &format_aif, (uint64_t)read_be32(block, size, 4).value_or(0) + 8);
}

static void register_aif(format_stats *stats)
{
  register_signature(0, aif_form, sizeof(aif_form), aif_header_check, stats);
}
