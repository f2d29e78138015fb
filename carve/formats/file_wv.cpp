/*
 * Carves a WavPack stream by hopping from one record to the next. The header check accepts a first
 * block and installs the two callbacks; the block check then adds each record's length to
 * calculated_file_size, and the final check cuts the file to that total. The total is kept in the
 * file's record between calls, so the walk resumes where the last buffer left it.
 */
#include <cstring>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_wv(format_stats *stats);

const format_descriptor format_wv = {
    .extension = "wv",
    .description = "WavPack, Hybrid Lossless Wavefile Compressor",
    .max_filesize = 0x6400000ULL,
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_wv,
};

static const unsigned char wv_block_magic[4] = {'w', 'v', 'p', 'k'};
static const unsigned char wv_ape_tag[8] = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
static const unsigned char wv_id3v1[3] = {'T', 'A', 'G'};

enum {
  WV_BLOCK_INDEX = 16,
  WV_WALK_FIELD = 8,
  WV_APE_FIELD = 16,
  WV_APE_FOOTER = 32,
  WV_ID3V1_SIZE = 128,
};

static int wv_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec);
static void wv_final_check(file_recovery *rec);

static int wv_header_check(const unsigned char *block, unsigned int size, unsigned int /*safe_header_only*/,
                           const file_recovery * /*current*/, file_recovery *fresh)
{
  // Only the first block of a stream starts a file.
  if (!span_fits(size, WV_BLOCK_INDEX, 4) || read_le32(block, size, WV_BLOCK_INDEX).value_or(0) != 0)
    return SIGNATURE_NO_MATCH;
  accept_header(fresh, &format_wv);
  fresh->block_check = wv_block_check;
  fresh->final_check = wv_final_check;
  return SIGNATURE_MATCH;
}

// Blocks, then the APE and ID3v1 tags that may trail them.
static int wv_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec)
{
  const uint64_t half = buffer_size / 2;
  uint64_t position = 0;
  for (;;) {
    const walk_place place = walk_locate(rec, buffer_size, WV_WALK_FIELD, &position);
    if (place == WALK_AHEAD)
      return BLOCK_CONTINUE;
    if (place == WALK_BEHIND)
      return BLOCK_END;
    const unsigned char *field = buffer + position;
    uint64_t step = 0;
    if (memcmp(field, wv_block_magic, sizeof(wv_block_magic)) == 0) {
      // The stored length leaves out the 8 bytes of magic and length: a stored 1000 gives a step
      // of 1008.
      step = (uint64_t)read_le32(buffer, buffer_size, position + 4).value_or(0) + 8;
    } else if (memcmp(field, wv_ape_tag, sizeof(wv_ape_tag)) == 0) {
      if (!span_fits(buffer_size, position, WV_APE_FIELD))
        return BLOCK_CONTINUE;
      // The stored size leaves out the tag's 32-byte header, so 200 stored gives a step of 232.
      step = (uint64_t)read_le32(buffer, buffer_size, position + 12).value_or(0) + WV_APE_FOOTER;
    } else if (memcmp(field, wv_id3v1, sizeof(wv_id3v1)) == 0) {
      step = WV_ID3V1_SIZE;
    } else {
      // An unknown field past the middle of the buffer does not end the file yet; one in the first
      // half, or exactly at the middle, does.
      return position > half ? BLOCK_CONTINUE : BLOCK_END;
    }
    // Each step is at least 8, so the loop moves forward even when a stored length is 0.
    rec->calculated_file_size += step;
  }
}

// The walk knows where the last block or tag ends: the file keeps no bytes
// past it. A file cut short by its maximum size keeps what was carved.
static void wv_final_check(file_recovery *rec)
{
  if (rec->calculated_file_size != 0 && rec->calculated_file_size < rec->file_size)
    rec->file_size = rec->calculated_file_size;
}

static void register_wv(format_stats *stats)
{
  register_signature(0, wv_block_magic, sizeof(wv_block_magic), wv_header_check, stats);
}
