/*
 * Registers two magics at offset 0 and accepts either on sight; the descriptor's limit of
 * 0x40000000 bytes, 1 GiB, caps the size.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_xcf(format_stats *stats);

const format_descriptor format_xcf = {
    .extension = "xcf",
    .description = "Gimp XCF File",
    .max_filesize = 0x40000000ULL,
    .lists = FORMAT_IN_PICTURE_LIST,
    .register_signatures = register_xcf,
};

// Listed letter by letter, the arrays hold no terminating zero, so sizeof is the exact match
// length. Both begin "gimp xcf " and part at the tenth byte, 'f' against 'v'.
static const char xcf_header_old[13] = {'g', 'i', 'm', 'p', ' ', 'x', 'c', 'f', ' ', 'f', 'i', 'l', 'e'};
static const char xcf_header_versioned[10] = {'g', 'i', 'm', 'p', ' ', 'x', 'c', 'f', ' ', 'v'};

// Nothing in the header bounds the file: it runs on to the next header.
static int xcf_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  return accept_header(fresh, &format_xcf);
}

static void register_xcf(format_stats *stats)
{
  register_signature(0, xcf_header_old, sizeof(xcf_header_old), xcf_header_check, stats);
  register_signature(0, xcf_header_versioned, sizeof(xcf_header_versioned), xcf_header_check, stats);
}
