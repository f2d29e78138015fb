#include <cstring>

#include "base/alloc.h"
#include "base/byte_read.h"
#include "base/crc32.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"
#include "carve/fragment_reader.h"

static void register_png(format_stats *stats);

const format_descriptor format_png = {
    .extension = "png",
    .description = "Portable/JPEG/Multiple-Image Network Graphics",
    .lists = FORMAT_IN_SHORT_LIST | FORMAT_IN_PICTURE_LIST,
    .register_signatures = register_png,
};

static const unsigned char png_header[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
static const unsigned char mng_header[8] = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
static const unsigned char jng_header[8] = {0x8B, 'J', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
static const unsigned char png_footer[4] = {'I', 'E', 'N', 'D'};
static const unsigned char mng_footer[4] = {'M', 'E', 'N', 'D'};

enum : uint64_t {
  PNG_MIN_SIZE = 92,
  PNG_CRC_SIZE = 4,
  PNG_SIGNATURE_SIZE = 8,
  PNG_CHUNK_HEAD_SIZE = 8,  // length (BE), then type
  PNG_MAX_CHUNK_LENGTH = 0x7FFFFFFF,
  PNG_WALK_READ = 65536,
  // Past this size the trailer is looked for from the start: reading a big
  // file backwards costs more than finding its first trailer.
  PNG_FORWARD_SEARCH_SIZE = 0xA00000,
};

// The chain walk reads the file forwards once, through a buffer.
struct png_stream {
  fragment_reader *reader;
  unsigned char *buffer;
  uint64_t capacity;
  uint64_t filled;
  uint64_t next;  // index of the next unread byte in the buffer
};

// Hands out up to `wanted` unread bytes; false at the stream's end.
static bool png_take(png_stream *stream, uint64_t wanted, const unsigned char **bytes, uint64_t *got)
{
  if (stream->next == stream->filled) {
    stream->filled = fragment_reader_read(stream->reader, stream->buffer, 1, stream->capacity);
    stream->next = 0;
    if (stream->filled == 0)
      return false;
  }
  *bytes = stream->buffer + stream->next;
  *got = min_u64(wanted, stream->filled - stream->next);
  stream->next += *got;
  return true;
}

// Reads `count` bytes into `out` (count is small), or runs the CRC over them when `out` is null.
static bool png_read(png_stream *stream, unsigned char *out, uint64_t count, uint32_t *crc)
{
  while (count > 0) {
    const unsigned char *bytes = nullptr;
    uint64_t got = 0;
    if (!png_take(stream, count, &bytes, &got))
      return false;
    if (out != nullptr) {
      memcpy(out, bytes, got);
      out += got;
    } else {
      *crc = crc32_update(bytes, got, *crc);
    }
    count -= got;
  }
  return true;
}

static bool png_chunk_type_valid(const unsigned char *type)
{
  for (unsigned int i = 0; i < 4; i++) {
    const unsigned char c = type[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
      return false;
  }
  return true;
}

// The file offset just past the chunk of type `last` that the chain of
// chunks reaches from the signature, each with a sound length, type and CRC;
// 0 when the chain breaks or the carved bytes end first.
static uint64_t png_chain_end(png_stream *stream, const unsigned char *last, uint64_t file_size)
{
  uint64_t offset = PNG_SIGNATURE_SIZE;
  while (!fragment_reader_cancelled(stream->reader)) {
    unsigned char head[PNG_CHUNK_HEAD_SIZE];
    unsigned char stored[PNG_CRC_SIZE];
    if (!png_read(stream, head, sizeof(head), nullptr))
      return 0;
    const uint64_t length = read_be32(head, sizeof(head), 0).value_or(0);
    if (length > PNG_MAX_CHUNK_LENGTH || !png_chunk_type_valid(head + 4))
      return 0;
    const uint64_t end = offset + PNG_CHUNK_HEAD_SIZE + length + PNG_CRC_SIZE;
    if (end > file_size)
      return 0;
    uint32_t crc = crc32_update(head + 4, 4, 0xFFFFFFFFU);
    if (!png_read(stream, nullptr, length, &crc) || !png_read(stream, stored, sizeof(stored), nullptr))
      return 0;
    if (read_be32(stored, sizeof(stored), 0).value_or(0) != ~crc)
      return 0;
    if (memcmp(head + 4, last, 4) == 0)
      return end;
    offset = end;
  }
  return 0;
}

// A picture ends at the trailer its own chain of chunks reaches: a later
// trailer in the carved bytes may be that of a picture stored inside the data
// that follows (a document's thumbnail). Only a broken chain (a damaged or
// fragmented file) falls back to looking for the trailer's bytes.
static void png_final_check(file_recovery *rec)
{
  const unsigned char *footer = strstr(rec->filename, ".mng") != nullptr ? mng_footer : png_footer;
  fragment_reader *reader = rec->reader;
  if (reader != nullptr && fragment_reader_seek(reader, PNG_SIGNATURE_SIZE, READER_SEEK_SET) == 1) {
    // The reader gives no more than the file spans: a small picture needs a small buffer.
    const uint64_t capacity = reader->length != 0 && reader->length < PNG_WALK_READ ? reader->length : PNG_WALK_READ;
    png_stream stream = {reader, reader_buffer_take(reader, READER_BUFFER_HEAD, capacity), capacity, 0, 0};
    const uint64_t end = stream.buffer != nullptr ? png_chain_end(&stream, footer, rec->file_size) : 0;
    reader_buffer_give_back(reader, READER_BUFFER_HEAD, stream.buffer);
    if (end != 0) {
      rec->file_size = end;
      return;
    }
  }
  if (rec->file_size > PNG_FORWARD_SEARCH_SIZE)
    search_footer_forward(rec, footer, sizeof(png_footer));
  else
    search_footer_backward(rec, footer, sizeof(png_footer));
  // The chunk after the trailer's type is its CRC, which belongs to the file.
  if (rec->file_size != 0)
    rec->file_size += PNG_CRC_SIZE;
}

static int png_header_check(const unsigned char *block, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  accept_header(fresh, &format_png);
  if (memcmp(block, jng_header, sizeof(jng_header)) == 0)
    fresh->extension = "jng";
  else if (memcmp(block, mng_header, sizeof(mng_header)) == 0)
    fresh->extension = "mng";
  fresh->min_filesize = PNG_MIN_SIZE;
  fresh->final_check = png_final_check;
  return SIGNATURE_MATCH;
}

static void register_png(format_stats *stats)
{
  register_signature(0, png_header, sizeof(png_header), png_header_check, stats);
  register_signature(0, mng_header, sizeof(mng_header), png_header_check, stats);
  register_signature(0, jng_header, sizeof(jng_header), png_header_check, stats);
}
