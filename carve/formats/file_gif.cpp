/*
 * Finds the exact end of a picture by walking its block structure. The header check stores where
 * the first block starts, just past the global colour table, and the final check seeks there and
 * walks extensions and images until the trailer. All reads go through one buffered stream that
 * only moves forwards, and any break in the structure gives the file size 0.
 */
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"
#include "carve/fragment_reader.h"

static void register_gif(format_stats *stats);

const format_descriptor format_gif = {
    .extension = "gif",
    .description = "Graphic Interchange Format",
    .max_filesize = 0x3200000ULL,
    .lists = FORMAT_IN_SHORT_LIST | FORMAT_IN_PICTURE_LIST,
    .register_signatures = register_gif,
};

static const unsigned char gif87a_header[6] = {'G', 'I', 'F', '8', '7', 'a'};
static const unsigned char gif89a_header[6] = {'G', 'I', 'F', '8', '9', 'a'};

enum {
  GIF_MIN_SIZE = 42,
  GIF_SCREEN_DESCRIPTOR_END = 13,
  GIF_PACKED_FIELDS = 10,
  GIF_HAS_COLOUR_TABLE = 0x80,
  GIF_EXTENSION = 0x21,
  GIF_IMAGE_DESCRIPTOR = 0x2C,
  GIF_TRAILER = 0x3B,
  GIF_LABEL_PLAIN_TEXT = 0x01,
  GIF_LABEL_GRAPHIC_CONTROL = 0xF9,
  GIF_LABEL_COMMENT = 0xFE,
  GIF_LABEL_APPLICATION = 0xFF,
  // The image descriptor after its separator: position, size, then the packed byte.
  GIF_DESCRIPTOR_SKIP = 8,
  GIF_READ_CHUNK = 65536,
};

// The walk reads the file forwards once; a buffer spares one disk read per
// sub-block length byte.
struct gif_stream {
  fragment_reader *reader;
  unsigned char *buffer;
  // Bytes the last read put in the buffer; when next reaches this count the buffer is used up.
  uint64_t filled;
  uint64_t next;      // index of the next unread byte in the buffer
  uint64_t position;  // file offset of the next unread byte
};

// Overwrites the buffer, so it may be called only once every byte in it is consumed. A read that
// yields nothing means the end of the data.
static bool gif_fill(gif_stream *stream)
{
  stream->filled = fragment_reader_read(stream->reader, stream->buffer, 1, GIF_READ_CHUNK);
  stream->next = 0;
  return stream->filled > 0;
}

static bool gif_byte(gif_stream *stream, unsigned int *value)
{
  if (stream->next == stream->filled && !gif_fill(stream))
    return false;
  *value = stream->buffer[stream->next++];
  stream->position++;
  return true;
}

// Skips across as many buffers as needed. A count of 0 succeeds without reading, which is how an
// absent colour table passes.
static bool gif_skip(gif_stream *stream, uint64_t count)
{
  while (count > 0) {
    if (stream->next == stream->filled && !gif_fill(stream))
      return false;
    const uint64_t part = min_u64(count, stream->filled - stream->next);
    stream->next += part;
    stream->position += part;
    count -= part;
  }
  return true;
}

// The low three bits give the number of colours as a power of two, at three bytes each: 0x80 gives
// 6 bytes, 0x87 gives 3 << 8 = 768, and without the top bit the size is 0.
static uint64_t gif_colour_table_size(unsigned int packed)
{
  return (packed & GIF_HAS_COLOUR_TABLE) != 0 ? 3ULL << ((packed & 7) + 1) : 0;
}

// Each sub-block is a length byte and that many bytes; only a length of 0 ends the run properly,
// so data that stops earlier fails.
static bool gif_sub_blocks(gif_stream *stream)
{
  unsigned int length = 0;
  while (gif_byte(stream, &length)) {
    if (length == 0)
      return true;
    if (!gif_skip(stream, length))
      return false;
  }
  return false;
}

// The file offset just past the trailer, or 0 when the structure breaks or
// the stream ends first.
static uint64_t gif_walk(gif_stream *stream)
{
  unsigned int tag = 0;
  while (gif_byte(stream, &tag)) {
    unsigned int value = 0;
    switch (tag) {
    case GIF_EXTENSION:
      if (!gif_byte(stream, &value))
        return 0;
      if (value != GIF_LABEL_PLAIN_TEXT && value != GIF_LABEL_GRAPHIC_CONTROL && value != GIF_LABEL_COMMENT &&
          value != GIF_LABEL_APPLICATION)
        return 0;
      if (!gif_sub_blocks(stream))
        return 0;
      break;
    case GIF_IMAGE_DESCRIPTOR:
      // Eight bytes of position and size are passed over so that the next byte read is the packed
      // one, which tells whether a local colour table follows.
      if (!gif_skip(stream, GIF_DESCRIPTOR_SKIP) || !gif_byte(stream, &value))
        return 0;
      if (!gif_skip(stream, gif_colour_table_size(value)))
        return 0;
      // One byte, the minimum code size of the compressed data, stands before the sub-blocks and
      // must not be taken for a length.
      if (!gif_byte(stream, &value) || !gif_sub_blocks(stream))
        return 0;
      break;
    case GIF_TRAILER:
      return stream->position;
    default:
      return 0;
    }
  }
  return 0;
}

static void gif_final_check(file_recovery *rec)
{
  const uint64_t start = rec->calculated_file_size;
  // The size is cleared first, so a missing reader, a failed seek or a failed allocation all leave
  // the file rejected.
  rec->file_size = 0;
  if (rec->reader == nullptr || fragment_reader_seek(rec->reader, (int32_t)start, READER_SEEK_SET) != 1)
    return;
  gif_stream stream = {rec->reader, (unsigned char *)checked_malloc(GIF_READ_CHUNK), 0, 0, start};
  if (stream.buffer != nullptr)
    rec->file_size = gif_walk(&stream);
  free(stream.buffer);
}

static int gif_header_check(const unsigned char *block, unsigned int size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  if (size < GIF_SCREEN_DESCRIPTOR_END)
    return SIGNATURE_NO_MATCH;
  accept_header(fresh, &format_gif);
  fresh->min_filesize = GIF_MIN_SIZE;
  fresh->final_check = gif_final_check;
  // Until the final check runs, this holds the start of the walk, not the size of the file: 13
  // with no global table, up to 781 with 256 colours.
  fresh->calculated_file_size = GIF_SCREEN_DESCRIPTOR_END + gif_colour_table_size(block[GIF_PACKED_FIELDS]);
  return SIGNATURE_MATCH;
}

static void register_gif(format_stats *stats)
{
  register_signature(0, gif87a_header, sizeof(gif87a_header), gif_header_check, stats);
  register_signature(0, gif89a_header, sizeof(gif89a_header), gif_header_check, stats);
}
