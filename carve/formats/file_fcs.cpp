/*
 * Sizes flow cytometry files from the offsets of their last segments. The header's text fields are
 * read first; when the data or analysis end is 0 there, the text segment is searched for keywords
 * that give the ends instead. The farthest end found, plus a fixed tail, becomes the file size.
 */
#include <cstring>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_fcs(format_stats *stats);

const format_descriptor format_fcs = {
    .extension = "fcs",
    .description = "Flow Cytometry Standard 3.0",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_fcs,
};

static const unsigned char fcs_magic[6] = {'F', 'C', 'S', '3', '.', '0'};
static const char fcs_enddata[] = "$ENDDATA";
static const char fcs_endstext[] = "$ENDSTEXT";
static const char fcs_endanalysis[] = "$ENDANALYSIS";

// Six fields of eight characters follow one another from byte 10, so the last one ends at 50 + 8 =
// 58, the minimum size.
enum {
  FCS_FIELD = 8,
  FCS_TEXT_START = 10,
  FCS_TEXT_END = 18,
  FCS_DATA_START = 26,
  FCS_DATA_END = 34,
  FCS_ANALYSIS_START = 42,
  FCS_ANALYSIS_END = 50,
  FCS_MIN_SIZE = 58,
  // The segments' end offsets name their last byte; the file runs a little
  // further, to its CRC field.
  FCS_TAIL = 9,
};

// A header offset: right-justified digits after leading spaces. Anything
// else, a space after a digit included, reads as 0.
static uint64_t fcs_header_number(const unsigned char *field, unsigned int length)
{
  // "    1024" gives 1024, and a blank field gives 0. Eight digits at most stay far below the
  // range of the result.
  uint64_t value = 0;
  unsigned int i = 0;
  while (i < length && field[i] == ' ')
    i++;
  for (; i < length; i++) {
    if (field[i] < '0' || field[i] > '9')
      return 0;
    value = value * 10 + (uint64_t)(field[i] - '0');
  }
  return value;
}

// A keyword value: digits after optional spaces, up to the delimiter, all
// inside the probed block.
static uint64_t fcs_keyword_number(const unsigned char *block, uint64_t block_size, uint64_t position,
                                   unsigned char delimiter)
{
  uint64_t value = 0;
  while (position < block_size && block[position] == ' ')
    position++;
  for (; position < block_size && block[position] != delimiter; position++) {
    if (block[position] < '0' || block[position] > '9')
      return 0;
    value = value * 10 + (uint64_t)(block[position] - '0');
  }
  return value;
}

// Whether `keyword` and a closing delimiter follow the delimiter at
// `position`, before the text segment's end.
static bool fcs_keyword_at(const unsigned char *block, uint64_t block_size, uint64_t text_end, uint64_t position,
                           const char *keyword, unsigned char delimiter)
{
  const uint64_t length = strlen(keyword);
  // The span covers the keyword and its closing delimiter, and is checked before either is read.
  // Requiring that delimiter keeps a longer keyword with the same beginning from matching.
  return position + length + 2 < text_end && span_fits(block_size, position + 1, length + 1) &&
         memcmp(block + position + 1, keyword, length) == 0 && block[position + length + 1] == delimiter;
}

static int fcs_header_check(const unsigned char *block, unsigned int block_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  // The fields below are read without further bounds checks, so the block must hold all 58 bytes.
  if (block_size < FCS_MIN_SIZE || memcmp(block, fcs_magic, sizeof(fcs_magic)) != 0)
    return SIGNATURE_NO_MATCH;
  const uint64_t text_start = fcs_header_number(block + FCS_TEXT_START, FCS_FIELD);
  const uint64_t text_end = fcs_header_number(block + FCS_TEXT_END, FCS_FIELD);
  const uint64_t data_start = fcs_header_number(block + FCS_DATA_START, FCS_FIELD);
  uint64_t data_end = fcs_header_number(block + FCS_DATA_END, FCS_FIELD);
  const uint64_t analysis_start = fcs_header_number(block + FCS_ANALYSIS_START, FCS_FIELD);
  uint64_t analysis_end = fcs_header_number(block + FCS_ANALYSIS_END, FCS_FIELD);
  // A segment can't end before it starts. Fields that are both 0 pass, since they may stand for an
  // absent segment or for offsets given in the text.
  if (text_end < text_start || data_end < data_start || analysis_end < analysis_start)
    return SIGNATURE_NO_MATCH;
  uint64_t stext_end = 0;
  // Files over 100 MB leave the header fields 0 and give the ends in the text.
  if ((data_end == 0 || analysis_end == 0) && text_end != 0 && text_start < block_size) {
    // The text segment's first byte chooses the delimiter for the whole segment, so it has to be
    // read from the file.
    const unsigned char delimiter = block[text_start];
    for (uint64_t position = 0; position < text_end && position < block_size; position++) {
      if (block[position] != delimiter)
        continue;
      // The value starts after the keyword and its two delimiters: with "/$ENDDATA/" at position
      // 300 it is read from 300 + 8 + 2 = 310.
      if (fcs_keyword_at(block, block_size, text_end, position, fcs_enddata, delimiter))
        data_end = fcs_keyword_number(block, block_size, position + strlen(fcs_enddata) + 2, delimiter);
      else if (fcs_keyword_at(block, block_size, text_end, position, fcs_endstext, delimiter))
        stext_end = fcs_keyword_number(block, block_size, position + strlen(fcs_endstext) + 2, delimiter);
      else if (fcs_keyword_at(block, block_size, text_end, position, fcs_endanalysis, delimiter))
        analysis_end = fcs_keyword_number(block, block_size, position + strlen(fcs_endanalysis) + 2, delimiter);
    }
  }
  // The segments may be stored in any order, so the largest end decides. If the data ends at byte
  // 5000 and nothing lies later, the size is 5009.
  uint64_t last = data_end;
  if (analysis_end > last)
    last = analysis_end;
  if (stext_end > last)
    last = stext_end;
  accept_sized_header(fresh, &format_fcs, last + FCS_TAIL);
  fresh->min_filesize = FCS_MIN_SIZE;
  return SIGNATURE_MATCH;
}

static void register_fcs(format_stats *stats)
{
  register_signature(0, fcs_magic, sizeof(fcs_magic), fcs_header_check, stats);
}
