/*
 * Accepts a file on its signature and, once its data is gathered, finds the end by searching
 * backwards for a marker and adding a fixed trailer.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"
#include "carve/fragment_reader.h"

static void register_hr9(format_stats *stats);

const format_descriptor format_hr9 = {
    .extension = "hr9",
    .description = "Heredis - Genealogy",
    .register_signatures = register_hr9,
};

static const unsigned char hr9_magic[17] = {0xC0, 0xDE, 0xCA, 0xFE, 0x00, 0x00, 0x00, 0x00, 'H',
                                            'e',  'r',  'e',  'd',  'i',  's',  0x99, 0x20};
static const unsigned char hr9_footer[4] = {0xC0, 0xDE, 0xCA, 0xFE};

// The last marker is followed by a fixed-size trailer.
enum { HR9_TRAILER = 76 };

static void hr9_final_check(file_recovery *rec)
{
  // The marker equals the first four bytes of the signature, so it also stands at the start of the
  // file; the search therefore runs from the end.
  search_footer_backward(rec, hr9_footer, sizeof(hr9_footer));
  // A size of 0 means the search failed and must stay 0, or the rejected file would come out as 76
  // bytes.
  if (rec->file_size != 0)
    rec->file_size += HR9_TRAILER;
}

static int hr9_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  accept_header(fresh, &format_hr9);
  fresh->final_check = hr9_final_check;
  return SIGNATURE_MATCH;
}

static void register_hr9(format_stats *stats)
{
  register_signature(0, hr9_magic, sizeof(hr9_magic), hr9_header_check, stats);
}
