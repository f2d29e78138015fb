#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

#include "base/alloc.h"
#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"
#include "carve/fragment_reader.h"

const format_descriptor format_jpg = {
    .extension = "jpg",
    .description = "JPG picture",
    .max_filesize = 0x3200000ULL,
    .lists = FORMAT_IN_SHORT_LIST | FORMAT_IN_PICTURE_LIST,
    .register_signatures = register_jpg,
};

static const unsigned char jpg_jfif[4] = {0xFF, 0xD8, 0xFF, 0xE0};
static const unsigned char jpg_exif[4] = {0xFF, 0xD8, 0xFF, 0xE1};
static const unsigned char jpg_comment[4] = {0xFF, 0xD8, 0xFF, 0xFE};
static const unsigned char jpg_footer[2] = {0xFF, 0xD9};
// A motion-JPEG frame inside an AVI file starts this way.
static const unsigned char jpg_avi1_frame[20] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'A', 'V', 'I', '1',
                                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

enum {
  JPG_MARKER_SOS = 0xDA,
  JPG_MARKER_DQT = 0xDB,
  JPG_MARKER_APP0 = 0xE0,
  JPG_MARKER_APP1 = 0xE1,
  JPG_MARKER_APP15 = 0xEF,
  JPG_MARKER_COM = 0xFE,
  JPG_HEADER_WALK_LIMIT = 3072,
  JPG_MIN_SIZE = 288,
  JPG_STRUCTURE_READ = 0x50000,
  JPG_SOURCE_BUFFER = 4096,
};

// A bogus header may claim a huge progressive picture; past this the decode
// fails instead of allocating gigabytes.
static const long JPG_DECODER_MEMORY = 1L << 30;

const format_descriptor *get_jpg_format(void)
{
  return &format_jpg;
}

static bool starts_exif_picture(const unsigned char *block, unsigned int size)
{
  if (size < 10 || memcmp(block, jpg_exif, 4) != 0 || memcmp(block + 6, "Exif", 4) != 0)
    return false;
  const uint64_t next = 2 + (uint64_t)read_be16(block, size, 4).value_or(0);
  return span_fits(size, next, 2) && block[next] == 0xFF && block[next + 1] == 0xD8;
}

static void jpg_fill_record(file_recovery *fresh, uint64_t min_size, int64_t time);

static int jpg_signature_check(const unsigned char *block, unsigned int size, unsigned int safe_header_only,
                               const file_recovery *current, file_recovery *fresh)
{
  if (is_carving(current, &format_indd))
    return SIGNATURE_NO_MATCH;
  if (is_carving(current, &format_riff) && size >= sizeof(jpg_avi1_frame) &&
      memcmp(block, jpg_avi1_frame, sizeof(jpg_avi1_frame)) == 0)
    return SIGNATURE_NO_MATCH;
  int64_t time = 0;
  uint64_t d = 2;
  while (d + 4 < size) {
    if (block[d] != 0xFF)
      return SIGNATURE_NO_MATCH;
    const unsigned int marker = block[d + 1];
    const uint64_t length = read_be16(block, size, d + 2).value_or(0);
    if (marker == JPG_MARKER_APP1 && d + 10 < size && length > 8) {
      // An XMP segment after the Exif one holds no date; keep the Exif date.
      const int64_t date = tiff_date(block + d + 10, min_u64(length - 8, size - d - 10));
      if (date != 0)
        time = date;
    }
    if ((marker < JPG_MARKER_APP0 || marker > JPG_MARKER_APP15) && marker != JPG_MARKER_COM &&
        marker != JPG_MARKER_DQT) {
      if (safe_header_only != 0 && current->stats != nullptr && current->extension != nullptr &&
          strcmp(current->extension, "Exif") == 0)
        return SIGNATURE_NO_MATCH;
      accept_header(fresh, &format_jpg);
      jpg_fill_record(fresh, max_u64(d, JPG_MIN_SIZE), time);
      return SIGNATURE_MATCH;
    }
    d += length + 2;
    if (d >= JPG_HEADER_WALK_LIMIT)
      break;
  }
  accept_header(fresh, &format_jpg);
  if (safe_header_only != 0 && d < size)
    fresh->extension = starts_exif_picture(block, size) ? "Exif" : nullptr;
  jpg_fill_record(fresh, d, time);
  return SIGNATURE_MATCH;
}

// Follows the header's marker segments while blocks arrive, up to the start
// of the scan; a broken chain ends the file.
static int jpg_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec)
{
  const uint64_t half = buffer_size / 2;
  if (rec->calculated_file_size + half < rec->file_size)
    return BLOCK_CONTINUE;
  while (rec->calculated_file_size + 4 < rec->file_size + half) {
    const uint64_t pos = rec->calculated_file_size + half - rec->file_size;
    if (buffer[pos] != 0xFF)
      return BLOCK_END;
    const unsigned int marker = buffer[pos + 1];
    rec->calculated_file_size += (uint64_t)read_be16(buffer, buffer_size, pos + 2).value_or(0) + 2;
    if (marker == JPG_MARKER_SOS) {
      rec->block_check = nullptr;
      rec->calculated_file_size = 0;
      break;
    }
  }
  return BLOCK_CONTINUE;
}

static void jpg_final_check(file_recovery *rec);

static void jpg_fill_record(file_recovery *fresh, uint64_t min_size, int64_t time)
{
  fresh->min_filesize = min_size;
  fresh->calculated_file_size = 2;
  fresh->block_check = jpg_block_check;
  fresh->final_check = jpg_final_check;
  fresh->end_mark = jpg_footer;
  fresh->end_mark_size = sizeof(jpg_footer);
  fresh->time = time;
}

// Walks the markers of the embedded thumbnail whose Exif tags lie in the
// TIFF data at `tiff` (of `tiff_size` bytes) of `buffer`.
static void jpg_check_thumbnail(file_recovery *rec, const unsigned char *buffer, uint64_t n, uint64_t tiff,
                                uint64_t tiff_size)
{
  uint32_t thumb_offset = 0;
  uint32_t thumb_length = 0;
  if (!find_tiff_tag(buffer + tiff, tiff_size, TIFF_TAG_THUMBNAIL_OFFSET, &thumb_offset) ||
      !find_tiff_tag(buffer + tiff, tiff_size, TIFF_TAG_THUMBNAIL_LENGTH, &thumb_length))
    return;
  const uint64_t start = tiff + thumb_offset;
  if (start >= n || start + thumb_length >= n)
    return;
  for (uint64_t j = start + 2; j + 4 < n;) {
    if (buffer[j] != 0xFF) {
      rec->offset_error = j;
      return;
    }
    const unsigned int marker = buffer[j + 1];
    j += (uint64_t)read_be16(buffer, n, j + 2).value_or(0) + 2;
    if (marker == JPG_MARKER_SOS)
      return;
  }
}

// The head of a file as the structure check read it.
struct jpg_head {
  unsigned char *bytes;  // from the reader's head slot; null when nothing was read
  uint64_t size;
};

// Walks the markers of the file's head up to the scan; the head read is
// handed back, so a picture it holds whole is not read from the disk again.
static jpg_head jpg_check_structure(file_recovery *rec)
{
  if (rec->reader == nullptr || fragment_reader_seek(rec->reader, 0, READER_SEEK_SET) != 1)
    return jpg_head{nullptr, 0};
  // The reader gives no more than the file spans: a small picture needs a small buffer.
  const uint64_t whole = JPG_STRUCTURE_READ;
  const uint64_t wanted = rec->reader->length != 0 && rec->reader->length < whole ? rec->reader->length : whole;
  unsigned char *buffer = reader_buffer_take(rec->reader, READER_BUFFER_HEAD, wanted);
  if (buffer == nullptr)
    return jpg_head{nullptr, 0};
  const uint64_t n = fragment_reader_read(rec->reader, buffer, 1, wanted);
  uint64_t b = 2;
  while (b < n) {
    if (buffer[b] != 0xFF) {
      rec->offset_error = b;
      break;
    }
    if (b + 4 > n)
      break;
    const unsigned int marker = buffer[b + 1];
    const uint64_t length = read_be16(buffer, n, b + 2).value_or(0);
    if (marker == JPG_MARKER_SOS)
      break;
    if (marker == JPG_MARKER_APP1) {
      if (b + 10 < n && length > 8)
        jpg_check_thumbnail(rec, buffer, n, b + 10, min_u64(length - 8, n - b - 10));
      break;
    }
    b += length + 2;
  }
  return jpg_head{buffer, n};
}

// One decode's state: the decoder, its error manager and its source live
// together in one struct per decode, on the decoding thread's stack, and the
// callbacks reach it through `cinfo` (the decoder is the struct's first
// member), so decodes on several threads never meet. They are plain structs
// because the error exit leaves the decode by a long jump.
struct jpg_source {
  jpeg_source_mgr pub;
  fragment_reader *reader;
  const unsigned char *whole;  // the file already in memory, or null: read through `reader`
  uint64_t whole_size;
  uint64_t whole_at;
  JOCTET *buffer;
  bool start_of_file;
  bool ran_dry;     // a piece came short: the decoder met the stream's end
  uint64_t handed;  // bytes handed to the decoder
};

struct jpg_decode_state {
  jpeg_decompress_struct decoder;  // first: `cinfo` points at the whole state
  jpeg_error_mgr errors;
  jmp_buf abandon;
  jpg_source input;
};

static jpg_decode_state *jpg_state(j_common_ptr cinfo)
{
  return reinterpret_cast<jpg_decode_state *>(cinfo);
}

static jpg_decode_state *jpg_state(j_decompress_ptr cinfo)
{
  return reinterpret_cast<jpg_decode_state *>(cinfo);
}

static void jpg_abandon(j_common_ptr cinfo)
{
  longjmp(jpg_state(cinfo)->abandon, 1);
}

static void jpg_emit_message(j_common_ptr cinfo, int level)
{
  if (level < 0)
    jpg_abandon(cinfo);
}

static void jpg_source_init(j_decompress_ptr cinfo)
{
  jpg_source *input = &jpg_state(cinfo)->input;
  input->start_of_file = true;
  input->handed = 0;
}

static boolean jpg_source_fill(j_decompress_ptr cinfo)
{
  jpg_source *input = &jpg_state(cinfo)->input;
  if (input->whole != nullptr) {
    // The same pieces the reader would give, straight from memory.
    const uint64_t got = min_u64(JPG_SOURCE_BUFFER, input->whole_size - input->whole_at);
    input->ran_dry = input->ran_dry || got < JPG_SOURCE_BUFFER;
    if (got != 0) {
      input->pub.next_input_byte = input->whole + input->whole_at;
      input->pub.bytes_in_buffer = (size_t)got;
      input->whole_at += got;
      input->handed += got;
      input->start_of_file = false;
      return TRUE;
    }
  }
  uint64_t got = input->whole != nullptr ? 0 : fragment_reader_read(input->reader, input->buffer, 1, JPG_SOURCE_BUFFER);
  input->ran_dry = input->ran_dry || got < JPG_SOURCE_BUFFER;
  if (got == 0) {
    if (input->start_of_file)
      ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    input->buffer[0] = 0xFF;
    input->buffer[1] = JPEG_EOI;
    got = 2;
  }
  input->pub.next_input_byte = input->buffer;
  input->pub.bytes_in_buffer = (size_t)got;
  input->handed += got;
  input->start_of_file = false;
  return TRUE;
}

static void jpg_source_skip(j_decompress_ptr cinfo, long count)
{
  jpg_source *input = &jpg_state(cinfo)->input;
  if (count <= 0)
    return;
  while ((unsigned long)count > input->pub.bytes_in_buffer) {
    count -= (long)input->pub.bytes_in_buffer;
    jpg_source_fill(cinfo);
  }
  input->pub.next_input_byte += count;
  input->pub.bytes_in_buffer -= (size_t)count;
}

static void jpg_source_term(j_decompress_ptr /*cinfo*/)
{
}

static uint64_t jpg_decoded_position(const jpg_source *input)
{
  return input->handed - input->pub.bytes_in_buffer;
}

// The size of the pieces handed to the decoder is part of the result, not
// just of the speed: the decoder takes its quick path only while enough
// bytes for a worst-case MCU wait in its buffer, and the quick path reads a
// bad Huffman code as zero where the careful one warns. A larger piece
// changes which damaged pictures pass and where decoding stops.
//
// Decodes the whole picture with the decode state `st`, through the reader or
// from `whole` (the file's `whole_size` bytes) when given. Answers the
// decoder's position in the stream, and whether the decode completed.
// Nothing with a destructor lives in here: the error exit jumps.
static uint64_t jpg_decode_with(jpg_decode_state *st, fragment_reader *reader, const unsigned char *whole,
                                uint64_t whole_size, bool *complete)
{
  *complete = false;
  memset(st, 0, sizeof(*st));
  st->input.reader = reader;
  st->input.whole = whole;
  st->input.whole_size = whole_size;
  st->decoder.err = jpeg_std_error(&st->errors);
  st->errors.error_exit = jpg_abandon;
  st->errors.output_message = jpg_abandon;
  st->errors.emit_message = jpg_emit_message;
  if (setjmp(st->abandon) != 0) {
    const uint64_t position = jpg_decoded_position(&st->input);
    jpeg_destroy_decompress(&st->decoder);
    return position;
  }
  jpeg_create_decompress(&st->decoder);
  st->decoder.mem->max_memory_to_use = JPG_DECODER_MEMORY;
  st->input.buffer = (JOCTET *)(*st->decoder.mem->alloc_small)((j_common_ptr)&st->decoder, JPOOL_PERMANENT,
                                                                JPG_SOURCE_BUFFER);
  st->input.pub.init_source = jpg_source_init;
  st->input.pub.fill_input_buffer = jpg_source_fill;
  st->input.pub.skip_input_data = jpg_source_skip;
  st->input.pub.resync_to_restart = jpeg_resync_to_restart;
  st->input.pub.term_source = jpg_source_term;
  st->decoder.src = &st->input.pub;
  jpeg_read_header(&st->decoder, TRUE);
  // Only whether the stream decodes, and where the decoder stops, matter;
  // the pixels are thrown away. At one eighth of the size the inverse DCT
  // keeps the DC term alone and colour work shrinks 64 times, while every
  // coefficient is still entropy-decoded in the same order, so the same
  // warnings and errors come at the same stream positions.
  st->decoder.scale_num = 1;
  st->decoder.scale_denom = 8;
  st->decoder.do_fancy_upsampling = FALSE;
  st->decoder.do_block_smoothing = FALSE;
  jpeg_start_decompress(&st->decoder);
  JSAMPARRAY row = (*st->decoder.mem->alloc_sarray)(
      (j_common_ptr)&st->decoder, JPOOL_IMAGE, st->decoder.output_width * st->decoder.output_components, 1);
  while (st->decoder.output_scanline < st->decoder.output_height)
    jpeg_read_scanlines(&st->decoder, row, 1);
  jpeg_finish_decompress(&st->decoder);
  const uint64_t position = jpg_decoded_position(&st->input);
  jpeg_destroy_decompress(&st->decoder);
  *complete = true;
  return position;
}

// Decodes the picture; a rejection that a look-back could bring back over
// the same bytes is noted for the pass.
static uint64_t jpg_decode(fragment_reader *reader, const jpg_head &head, bool held, bool *complete)
{
  jpg_decode_state state;
  const uint64_t failures = reader->failures;
  const uint64_t position =
      jpg_decode_with(&state, reader, held ? head.bytes : nullptr, held ? head.size : 0, complete);
  if (!*complete && !state.input.ran_dry && reader->failures == failures && reader->unreadable == UINT64_MAX)
    reader_note_rejection(reader, &format_jpg, position, state.input.handed);
  return position;
}

// search_footer_backward over a file held whole: the last end-of-image
// marker that starts before the current size.
static void jpg_footer_backward_in(file_recovery *rec, const jpg_head &head)
{
  const unsigned char *hit = find_last_bytes(head.bytes, head.size, rec->file_size, jpg_footer, sizeof(jpg_footer));
  rec->file_size = hit != nullptr ? (uint64_t)(hit - head.bytes) + sizeof(jpg_footer) : 0;
}

// Checks the marker structure, decodes the picture, and cuts the file after
// the last end-of-image marker before the point where decoding ended.
static void jpg_final_check(file_recovery *rec)
{
  rec->file_size = 0;
  rec->offset_error = 0;
  jpg_head head = jpg_check_structure(rec);
  if (rec->offset_error == 0 && rec->reader != nullptr && fragment_reader_seek(rec->reader, 0, READER_SEEK_SET) == 1) {
    // A picture the structure check read whole is not read from the disk again.
    const bool held = head.bytes != nullptr && rec->reader->length != 0 && head.size == rec->reader->length;
    bool complete = false;
    const uint64_t noted = reader_noted_rejection(rec->reader, &format_jpg);
    const uint64_t position = noted != 0 ? noted : jpg_decode(rec->reader, head, held, &complete);
    if (!complete) {
      if (position != 0)
        rec->offset_error = position;
    } else if (position != 0) {
      rec->file_size = position;
      if (held)
        jpg_footer_backward_in(rec, head);
      else
        search_footer_backward(rec, jpg_footer, sizeof(jpg_footer));
    }
  }
  if (head.bytes != nullptr)
    reader_buffer_give_back(rec->reader, READER_BUFFER_HEAD, head.bytes);
}

void register_jpg(format_stats *stats)
{
  register_signature(0, jpg_jfif, sizeof(jpg_jfif), jpg_signature_check, stats);
  register_signature(0, jpg_exif, sizeof(jpg_exif), jpg_signature_check, stats);
  register_signature(0, jpg_comment, sizeof(jpg_comment), jpg_signature_check, stats);
}
