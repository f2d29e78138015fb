// PDF and Illustrator files: a linearized file gives its length in its first
// dictionary; any other ends at its last "%EOF" marker.
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"
#include "carve/fragment_reader.h"

static void register_pdf(format_stats *stats);

const format_descriptor format_pdf = {
    .extension = "pdf",
    .description = "Portable Document Format, Adobe Illustrator",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_pdf,
};

static const unsigned char pdf_header[6] = {'%', 'P', 'D', 'F', '-', '1'};
static const unsigned char pdf_footer[4] = {'%', 'E', 'O', 'F'};
static const char pdf_illustrator[] = "<</Illustrator ";
static const char pdf_linearized[] = "Linearized";
static const char pdf_create_date[] = "xap:CreateDate";

enum {
  PDF_HEAD_WINDOW = 512,
  PDF_TAIL_WINDOW = 20,
  PDF_DATE_CHUNK = 4096,
  PDF_DATE_FIELD = 22,
  PDF_DATE_LENGTH = 19,
};

// The creation date of the document's XMP packet, as an attribute
// (xap:CreateDate="...") or an element (<xap:CreateDate>...), becomes the
// record's time.
static void pdf_read_create_date(file_recovery *rec)
{
  if (rec->file_size == 0 || rec->reader == nullptr)
    return;
  fragment_reader *reader = rec->reader;
  const uint64_t key_length = sizeof(pdf_create_date) - 1;
  if (fragment_reader_seek(reader, 0, READER_SEEK_SET) != 1)
    return;
  // The last key_length - 1 bytes of a piece stay in front of the next, so
  // a key split between two pieces is still found.
  unsigned char *buffer = (unsigned char *)checked_malloc(PDF_DATE_CHUNK + key_length);
  if (buffer == nullptr)
    return;
  uint64_t kept = 0;
  uint64_t offset = 0;  // stream offset of buffer[kept]
  int64_t key_end = -1;
  while (offset < rec->file_size && !fragment_reader_cancelled(reader)) {
    const uint64_t want = min_u64(PDF_DATE_CHUNK, rec->file_size - offset);
    const uint64_t got = fragment_reader_read(reader, buffer + kept, 1, want);
    if (got == 0)
      break;
    const unsigned char *hit = find_bytes(buffer, kept + got, pdf_create_date, key_length);
    if (hit != nullptr) {
      key_end = (int64_t)(offset - kept + (uint64_t)(hit - buffer) + key_length);
      break;
    }
    offset += got;
    const uint64_t total = kept + got;
    kept = min_u64(total, key_length - 1);
    memmove(buffer, buffer + total - kept, kept);
    if (got < want)
      break;
  }
  free(buffer);
  unsigned char field[PDF_DATE_FIELD];
  if (key_end < 0 || fragment_reader_seek(reader, 0, READER_SEEK_SET) != 1 || !reader_skip(reader, (uint64_t)key_end) ||
      fragment_reader_read(reader, field, 1, sizeof(field)) != sizeof(field))
    return;
  const unsigned char *date;
  if (field[0] == '=' && (field[1] == '"' || field[1] == '\''))
    date = field + 2;
  else if (field[0] == '>')
    date = field + 1;
  else
    return;
  rec->time = date_text_time(date);
}

static void pdf_final_check(file_recovery *rec)
{
  search_footer_backward(rec, pdf_footer, sizeof(pdf_footer));
  extend_past_newline(rec, NEWLINE_LF | NEWLINE_CRLF | NEWLINE_CR);
  pdf_read_create_date(rec);
}

// A linearized file ends at the length its first dictionary gives, and only
// when its "%EOF" lies in the last bytes before it.
static void pdf_linearized_final_check(file_recovery *rec)
{
  const uint64_t size = rec->calculated_file_size;
  unsigned char tail[PDF_TAIL_WINDOW];
  if (rec->file_size < size || size < sizeof(tail) || rec->reader == nullptr ||
      fragment_reader_seek(rec->reader, 0, READER_SEEK_SET) != 1 || !reader_skip(rec->reader, size - sizeof(tail)) ||
      fragment_reader_read(rec->reader, tail, 1, sizeof(tail)) != sizeof(tail)) {
    rec->file_size = 0;
    return;
  }
  rec->file_size = size;
  for (int i = (int)(sizeof(tail) - sizeof(pdf_footer)); i >= 0; i--) {
    if (memcmp(tail + i, pdf_footer, sizeof(pdf_footer)) == 0) {
      pdf_read_create_date(rec);
      return;
    }
  }
  rec->file_size = 0;
}

static bool pdf_space(unsigned char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

static int pdf_header_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  const unsigned int window = read_size < (unsigned int)PDF_HEAD_WINDOW ? read_size : (unsigned int)PDF_HEAD_WINDOW;
  accept_header(fresh, &format_pdf);
  if (find_bytes(block, window, pdf_illustrator, sizeof(pdf_illustrator) - 1) != nullptr)
    fresh->extension = "ai";
  const unsigned char *linearized = find_bytes(block, window, pdf_linearized, sizeof(pdf_linearized) - 1);
  if (linearized != nullptr) {
    // The length entry of the linearization dictionary, before its end.
    for (unsigned int i = (unsigned int)(linearized - block) + sizeof(pdf_linearized) - 1;
         i < window && block[i] != '>'; i++) {
      if (block[i] != '/' || i + 1 >= window || block[i + 1] != 'L')
        continue;
      unsigned int j = i + 2;
      while (j < window && pdf_space(block[j]))
        j++;
      uint64_t size = 0;
      for (; j < window && block[j] >= '0' && block[j] <= '9' && size < UINT64_MAX / 10; j++)
        size = size * 10 + (uint64_t)(block[j] - '0');
      fresh->calculated_file_size = size;
      fresh->block_check = block_check_size;
      fresh->final_check = pdf_linearized_final_check;
      return SIGNATURE_MATCH;
    }
  }
  fresh->final_check = pdf_final_check;
  return SIGNATURE_MATCH;
}

static void register_pdf(format_stats *stats)
{
  register_signature(0, pdf_header, sizeof(pdf_header), pdf_header_check, stats);
}
