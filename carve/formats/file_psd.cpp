#include <cstring>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"
#include "carve/fragment_reader.h"

static void register_psd(format_stats *stats);

const format_descriptor format_psd = {
    .extension = "psd",
    .description = "Adobe Photoshop Image",
    .lists = FORMAT_IN_SHORT_LIST | FORMAT_IN_PICTURE_LIST,
    .register_signatures = register_psd,
};

static const unsigned char psd_header[6] = {'8', 'B', 'P', 'S', 0x00, 0x01};

enum {
  PSD_MIN_SIZE = 70,
  PSD_HEADER_SIZE = 26,
  PSD_CHANNELS = 12,
  PSD_HEIGHT = 14,
  PSD_WIDTH = 18,
  PSD_DEPTH = 23,
  // A section length is read only with this many bytes of the buffer behind it.
  PSD_FIELD_ROOM = 16,
  PSD_LENGTH_SIZE = 4,
};

// The largest pixel data the header allows. Computed in 64 bits: real
// pictures overflow 32 (10000 x 10000 x 4 channels x 8 bits), and a wrapped
// value would cut a file below the sections already found.
static uint64_t psd_image_data_size(const unsigned char *header, uint64_t size)
{
  const uint64_t width = read_be32(header, size, PSD_WIDTH).value_or(0);
  const uint64_t height = read_be32(header, size, PSD_HEIGHT).value_or(0);
  const uint64_t channels = read_be16(header, size, PSD_CHANNELS).value_or(0);
  const uint64_t depth = size > PSD_DEPTH ? header[PSD_DEPTH] : 0;
  // width x height < 2^64; the other two factors are below 2^24 together.
  const uint64_t pixels = width * height;
  const uint64_t per_pixel = channels * depth;
  if (per_pixel != 0 && pixels > UINT64_MAX / per_pixel)
    return UINT64_MAX / 8;
  return pixels * per_pixel / 8;
}

static int psd_image_resources_step(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec);
static int psd_layer_info_step(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec);
static int psd_tail_step(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec);

// Skips the section whose length field the calculated size points at, then
// hands the rest of the buffer to `next`. Answers 1 to wait for the next block
// while the field lies beyond the buffer.
static int psd_section_step(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec,
                            block_check next)
{
  uint64_t position = 0;
  const walk_place place = walk_locate(rec, buffer_size, PSD_FIELD_ROOM, &position);
  if (place == WALK_BEHIND)
    return BLOCK_END;
  if (place == WALK_AHEAD)
    return BLOCK_CONTINUE;
  const uint64_t length = read_be32(buffer, buffer_size, position).value_or(0);
  if (length + PSD_LENGTH_SIZE > UINT32_MAX)
    return BLOCK_END;
  rec->calculated_file_size += length + PSD_LENGTH_SIZE;
  rec->block_check = next;
  return next(buffer, buffer_size, rec);
}

// Colour-mode data, the first section after the header.
static int psd_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec)
{
  return psd_section_step(buffer, buffer_size, rec, psd_image_resources_step);
}

static int psd_image_resources_step(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec)
{
  return psd_section_step(buffer, buffer_size, rec, psd_layer_info_step);
}

static int psd_layer_info_step(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec)
{
  return psd_section_step(buffer, buffer_size, rec, psd_tail_step);
}

// Once the last section length is known nothing bounds the pixel data that
// follows: the file runs on to the next header, uncut.
static int psd_tail_step(const unsigned char *, unsigned int, file_recovery *rec)
{
  rec->final_check = nullptr;
  return BLOCK_CONTINUE;
}

// Runs only while a section length is still missing: the file holds at most
// its sections so far and the pixel data its header allows.
static void psd_final_check(file_recovery *rec)
{
  if (rec->file_size < rec->calculated_file_size) {
    rec->file_size = 0;
    return;
  }
  unsigned char header[PSD_HEADER_SIZE];
  if (rec->reader == nullptr || fragment_reader_seek(rec->reader, 0, READER_SEEK_SET) != 1 ||
      fragment_reader_read(rec->reader, header, 1, sizeof(header)) != sizeof(header)) {
    rec->file_size = 0;
    return;
  }
  const uint64_t image_data = psd_image_data_size(header, sizeof(header));
  if (rec->file_size - rec->calculated_file_size > image_data)
    rec->file_size = rec->calculated_file_size + image_data;
}

static int psd_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  accept_header(fresh, &format_psd);
  fresh->min_filesize = PSD_MIN_SIZE;
  fresh->calculated_file_size = PSD_HEADER_SIZE;
  fresh->block_check = psd_block_check;
  fresh->final_check = psd_final_check;
  return SIGNATURE_MATCH;
}

static void register_psd(format_stats *stats)
{
  register_signature(0, psd_header, sizeof(psd_header), psd_header_check, stats);
}
