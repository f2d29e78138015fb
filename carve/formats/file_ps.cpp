// PostScript ends after its "%%EOF" comment and the line end that closes
// it; an EPS picture has no end of its own and runs to the next header.
#include <cstring>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"
#include "carve/fragment_reader.h"

static void register_ps(format_stats *stats);

const format_descriptor format_ps = {
    .extension = "ps",
    .description = "PostScript or Encapsulated PostScript document",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_ps,
};

static const unsigned char ps_header[11] = {'%', '!', 'P', 'S', '-', 'A', 'd', 'o', 'b', 'e', '-'};
static const unsigned char ps_footer[5] = {'%', '%', 'E', 'O', 'F'};
static const char ps_eps_marker[] = "EPSF-";

enum { PS_VERSION_FIRST = 11, PS_VERSION_LAST = 19 };

// The comment's line end was seen in the block before: the file ends.
static int ps_line_end_block_check(const unsigned char *, unsigned int, file_recovery *)
{
  return BLOCK_END;
}

static int ps_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec)
{
  if (footer_block_check(buffer, buffer_size, rec, ps_footer, sizeof(ps_footer)) != BLOCK_END)
    return BLOCK_CONTINUE;
  // A comment ending in the buffer's last two bytes leaves its line end (up
  // to a carriage return and a line feed) in the next block, which the file
  // must then span for the final check to read it.
  const uint64_t buffer_start = rec->file_size - buffer_size / 2;
  if (rec->calculated_file_size - buffer_start + 2 <= buffer_size)
    return BLOCK_END;
  rec->block_check = ps_line_end_block_check;
  return BLOCK_CONTINUE;
}

static void ps_final_check(file_recovery *rec)
{
  final_check_size(rec);
  if (rec->file_size != 0)
    extend_past_newline(rec, NEWLINE_LF | NEWLINE_CRLF | NEWLINE_CR);
}

static int ps_header_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                           file_recovery *fresh)
{
  const unsigned int marker = sizeof(ps_eps_marker) - 1;
  for (unsigned int i = PS_VERSION_FIRST; i <= PS_VERSION_LAST && i < read_size && block[i] != '\n'; i++) {
    if (span_fits(read_size, i, marker) && memcmp(block + i, ps_eps_marker, marker) == 0) {
      accept_header(fresh, &format_ps);
      fresh->extension = "eps";
      return SIGNATURE_MATCH;
    }
  }
  accept_header(fresh, &format_ps);
  fresh->block_check = ps_block_check;
  fresh->final_check = ps_final_check;
  return SIGNATURE_MATCH;
}

static void register_ps(format_stats *stats)
{
  register_signature(0, ps_header, sizeof(ps_header), ps_header_check, stats);
}
