/*
 * Recognises Finale scores by an 18-byte text at offset 0. A match needs no further test of the
 * header; since no length is read from it, the end is left to the final check, which looks for the
 * closing marker.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"
#include "carve/fragment_reader.h"

static void register_mus(format_stats *stats);

const format_descriptor format_mus = {
    .extension = "mus",
    .description = "Finale Music Score",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_mus,
};

static const unsigned char mus_magic[18] = {'E', 'N', 'I', 'G', 'M', 'A', ' ', 'B', 'I',
                                            'N', 'A', 'R', 'Y', ' ', 'F', 'I', 'L', 'E'};
static const unsigned char mus_footer[5] = {'-', '^', 'e', 'n', 'd'};

enum { MUS_MIN_SIZE = 18 };

static void mus_final_check(file_recovery *rec)
{
  // Searching from the back settles on the last "-^end", so an earlier copy of those bytes does
  // not cut the score short.
  search_footer_backward(rec, mus_footer, sizeof(mus_footer));
}

static int mus_header_check(const unsigned char * /*block*/, unsigned int /*size*/, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  accept_header(fresh, &format_mus);
  // The minimum equals the length of the signature itself.
  fresh->min_filesize = MUS_MIN_SIZE;
  fresh->final_check = mus_final_check;
  return SIGNATURE_MATCH;
}

static void register_mus(format_stats *stats)
{
  register_signature(0, mus_magic, sizeof(mus_magic), mus_header_check, stats);
}
