#include <cstdio>
#include <cstring>

#include <zlib.h>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_gz(format_stats *stats);

const format_descriptor format_gz = {
    .extension = "gz",
    .description = "gzip compressed data",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_gz,
};

static const unsigned char gz_magic[3] = {0x1F, 0x8B, 0x08};
enum {
  GZ_FLAGS_OFFSET = 3,
  GZ_TIME_OFFSET = 4,
  GZ_EXTRA_FLAGS_OFFSET = 8,
  GZ_OS_OFFSET = 9,
  GZ_FIXED_HEADER = 10,
  GZ_RESERVED_FLAGS = 0xE0,
  GZ_FLAG_HEADER_CRC = 0x02,
  GZ_FLAG_EXTRA = 0x04,
  GZ_FLAG_NAME = 0x08,
  GZ_FLAG_COMMENT = 0x10,
  GZ_LAST_OS = 13,
  GZ_UNKNOWN_OS = 255,
  GZ_MIN_SIZE = 22,
  GZ_RENAME_READ = 512,
};

// How much deflate data the check decodes at most: random data fails within
// a few dozen bytes, and a file cut into fragments on its disk keeps at least
// a cluster in one piece. Past this much output it stops too.
enum : unsigned int { GZ_CHECK_INPUT = 4096, GZ_TRAILER = 8 };
static const unsigned long GZ_CHECK_OUTPUT = 1UL << 20;

// Renames a written file after the original name its header keeps.
static void gz_rename_hook(const char *filename)
{
  FILE *file = fopen(filename, "rb");
  if (file == nullptr)
    return;
  unsigned char header[GZ_RENAME_READ];
  const size_t got = fread(header, 1, sizeof(header), file);
  fclose(file);
  if (got < GZ_FIXED_HEADER || header[0] != gz_magic[0] || header[1] != gz_magic[1] || header[2] != gz_magic[2])
    return;
  const unsigned char flags = header[GZ_FLAGS_OFFSET];
  if ((flags & GZ_RESERVED_FLAGS) != 0 || (flags & GZ_FLAG_NAME) == 0)
    return;
  unsigned int name = GZ_FIXED_HEADER;
  if ((flags & GZ_FLAG_EXTRA) != 0)
    name = GZ_FIXED_HEADER + 2 + read_le16(header, got, GZ_FIXED_HEADER).value_or(0);
  rename_from_embedded_name(filename, header, (unsigned int)got, name);
}

// Where the compressed data starts, past the optional fields the flags
// announce; 0 when they do not end inside the block.
static unsigned int gz_data_start(const unsigned char *block, unsigned int size)
{
  const unsigned char flags = block[GZ_FLAGS_OFFSET];
  uint64_t at = GZ_FIXED_HEADER;
  if ((flags & GZ_FLAG_EXTRA) != 0) {
    if (!span_fits(size, at, 2))
      return 0;
    at += 2 + (uint64_t)read_le16(block, size, at).value_or(0);
  }
  static const unsigned char zero_ended[] = {GZ_FLAG_NAME, GZ_FLAG_COMMENT};
  for (const unsigned char text : zero_ended) {
    if ((flags & text) == 0)
      continue;
    if (at >= size)
      return 0;
    const void *end = memchr(block + at, 0, size - at);
    if (end == nullptr)
      return 0;
    at = (uint64_t)((const unsigned char *)end - block) + 1;
  }
  if ((flags & GZ_FLAG_HEADER_CRC) != 0)
    at += 2;
  return at < size ? (unsigned int)at : 0;
}

// Whether the deflate data decodes without a fault as far as the check reads
// it, and when the stream ends there, whether the trailer's CRC-32 and length
// are those of what it decoded to. Three bytes of magic are met by chance
// every few gigabytes of random data; such data fails here.
static bool gz_data_decodes(const unsigned char *data, unsigned int length)
{
  z_stream stream;
  memset(&stream, 0, sizeof(stream));
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
    return false;
  stream.next_in = const_cast<unsigned char *>(data);
  stream.avail_in = length < GZ_CHECK_INPUT ? length : GZ_CHECK_INPUT;
  unsigned char out[32768];
  uLong crc = crc32(0L, Z_NULL, 0);
  int answer = Z_OK;
  while (answer == Z_OK && stream.avail_in != 0 && stream.total_out < GZ_CHECK_OUTPUT) {
    stream.next_out = out;
    stream.avail_out = sizeof(out);
    answer = inflate(&stream, Z_NO_FLUSH);
    crc = crc32(crc, out, (uInt)(sizeof(out) - stream.avail_out));
  }
  bool decodes = answer == Z_OK || answer == Z_BUF_ERROR;
  if (answer == Z_STREAM_END) {
    const uint64_t trailer = stream.total_in;
    decodes = !span_fits(length, trailer, GZ_TRAILER) ||
              (read_le32(data, length, trailer).value_or(0) == (uint32_t)crc &&
               read_le32(data, length, trailer + 4).value_or(0) == (uint32_t)stream.total_out);
  }
  inflateEnd(&stream);
  return decodes;
}

static int gz_header_check(const unsigned char *block, unsigned int read_size, unsigned int /*safe_header_only*/,
                           const file_recovery * /*current*/, file_recovery *fresh)
{
  if (read_size < GZ_FIXED_HEADER || (block[GZ_FLAGS_OFFSET] & GZ_RESERVED_FLAGS) != 0)
    return SIGNATURE_NO_MATCH;
  const unsigned char extra_flags = block[GZ_EXTRA_FLAGS_OFFSET];
  const unsigned char os = block[GZ_OS_OFFSET];
  if ((extra_flags != 0 && extra_flags != 2 && extra_flags != 4) || (os > GZ_LAST_OS && os != GZ_UNKNOWN_OS))
    return SIGNATURE_NO_MATCH;
  const unsigned int data = gz_data_start(block, read_size);
  if (data == 0 || !gz_data_decodes(block + data, read_size - data))
    return SIGNATURE_NO_MATCH;
  accept_header(fresh, &format_gz);
  fresh->min_filesize = GZ_MIN_SIZE;
  fresh->time = (int32_t)read_le32(block, read_size, GZ_TIME_OFFSET).value_or(0);
  fresh->rename_hook = gz_rename_hook;
  return SIGNATURE_MATCH;
}

static void register_gz(format_stats *stats)
{
  register_signature(0, gz_magic, sizeof(gz_magic), gz_header_check, stats);
}
