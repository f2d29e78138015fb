// Drawing exchange files: text that ends with the "EOF" line.
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"
#include "carve/fragment_reader.h"

static void register_dxf(format_stats *stats);

const format_descriptor format_dxf = {
    .extension = "dxf",
    .description = "Drawing Interchange File",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_dxf,
};

// The arrays are spelled out character by character, so sizeof counts no terminating zero.
static const unsigned char dxf_section_lf[11] = {' ', ' ', '0', '\n', 'S', 'E', 'C', 'T', 'I', 'O', 'N'};
static const unsigned char dxf_section_crlf[12] = {' ', ' ', '0', '\r', '\n', 'S', 'E', 'C', 'T', 'I', 'O', 'N'};
static const unsigned char dxf_comment_lf[10] = {'9', '9', '9', '\n', 'd', 'x', 'f', 'l', 'i', 'b'};
static const unsigned char dxf_comment_crlf[11] = {'9', '9', '9', '\r', '\n', 'd', 'x', 'f', 'l', 'i', 'b'};
// The leading newline ties "EOF" to the start of a line, so the same letters inside a line do not
// end the drawing. It also matches after CRLF, whose last byte is the newline.
static const unsigned char dxf_footer[4] = {'\n', 'E', 'O', 'F'};

static int dxf_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec)
{
  return footer_block_check(buffer, buffer_size, rec, dxf_footer, sizeof(dxf_footer));
}

// The footer starts at the newline and stops at the "F", so the line ending after it has to be
// added separately.
static void dxf_final_check(file_recovery *rec)
{
  search_footer_backward(rec, dxf_footer, sizeof(dxf_footer));
  // A size of 0 means there is no footer to extend from. Otherwise the LF or CRLF that closes the
  // "EOF" line is kept with the file.
  if (rec->file_size != 0)
    extend_past_newline(rec, NEWLINE_LF | NEWLINE_CRLF);
}

static int dxf_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  accept_header(fresh, &format_dxf);
  fresh->block_check = dxf_block_check;
  fresh->final_check = dxf_final_check;
  return SIGNATURE_MATCH;
}

// A signature is compared byte for byte, so both openings are registered once with LF and once
// with CRLF.
static void register_dxf(format_stats *stats)
{
  register_signature(0, dxf_section_lf, sizeof(dxf_section_lf), dxf_header_check, stats);
  register_signature(0, dxf_section_crlf, sizeof(dxf_section_crlf), dxf_header_check, stats);
  register_signature(0, dxf_comment_lf, sizeof(dxf_comment_lf), dxf_header_check, stats);
  register_signature(0, dxf_comment_crlf, sizeof(dxf_comment_crlf), dxf_header_check, stats);
}
