/*
 * Accepts a mail store on its signature alone and gives the new record a minimum size; the check
 * reads nothing from the block.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_imb(format_stats *stats);

const format_descriptor format_imb = {
    .extension = "imb",
    .description = "Incredimail",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_imb,
};

static const unsigned char imb_magic[15] = {0x00, 0x00, 0x00, 'I', 'n', 'c', 'r', 'e', 'd', 'i', 'm', 'a', 'i', 'l', ' '};

enum { IMB_MIN_SIZE = 16 };

// Incredimail stores hold no length of their own.
static int imb_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  accept_header(fresh, &format_imb);
  fresh->min_filesize = IMB_MIN_SIZE;
  return SIGNATURE_MATCH;
}

static void register_imb(format_stats *stats)
{
  // The 15 bytes are matched from offset 1, leaving byte 0 free, so they end at byte 16, the same
  // figure as IMB_MIN_SIZE.
  register_signature(1, imb_magic, sizeof(imb_magic), imb_header_check, stats);
}
