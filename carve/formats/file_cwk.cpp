// AppleWorks documents end with a four-byte trailer and four bytes after it.
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"
#include "carve/fragment_reader.h"

static void register_cwk(format_stats *stats);

const format_descriptor format_cwk = {
    .extension = "cwk",
    .description = "AppleWorks",
    .max_filesize = 0xC800000ULL,
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_cwk,
};

static const unsigned char cwk_header[4] = {'B', 'O', 'B', 'O'};
static const unsigned char cwk_footer[4] = {0xF0, 0xF1, 0xF2, 0xF3};

enum { CWK_MARK_OFFSET = 4, CWK_AFTER_FOOTER = 4 };

// Runs after carving and cuts the data at the last trailer found.
static void cwk_final_check(file_recovery *rec)
{
  search_footer_backward(rec, cwk_footer, sizeof(cwk_footer));
  // A trailer ending at 2000 gives 2004. With no trailer the size is 0 and must stay so, or a
  // failed search would look like a four-byte file.
  if (rec->file_size != 0)
    rec->file_size += CWK_AFTER_FOOTER;
}

static int cwk_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  accept_header(fresh, &format_cwk);
  fresh->final_check = cwk_final_check;
  return SIGNATURE_MATCH;
}

static void register_cwk(format_stats *stats)
{
  // The mark stands at byte 4; the four bytes before it are not tested.
  register_signature(CWK_MARK_OFFSET, cwk_header, sizeof(cwk_header), cwk_header_check, stats);
}
