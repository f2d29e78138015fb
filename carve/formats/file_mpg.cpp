#include <cstring>

#include "base/alloc.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_mpg(format_stats *stats);

const format_descriptor format_mpg = {
    .extension = "mpg",
    .description = "Moving Picture Experts Group video",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_mpg,
};

static const unsigned char mpg_start_code[3] = {0x00, 0x00, 0x01};
static const unsigned char mpg_program_end[4] = {0x00, 0x00, 0x01, 0xB9};
// A sequence end code followed by the program end code.
static const unsigned char mpg_stream_end[8] = {0x00, 0x00, 0x01, 0xB7, 0x00, 0x00, 0x01, 0xB9};
static const unsigned char mpg_padding[4] = {0xFF, 0xFF, 0xFF, 0xFF};

enum {
  MPG_PACK = 0xBA,
  MPG_SYSTEM = 0xBB,
  MPG_SEQUENCE = 0xB3,
  MPG_EXTENSION = 0xB5,
  MPG_END_SEARCH_BACK = 7,
  MPG_MIN_BUFFER = 14,
  MPG_PROGRAM_END = 0xB9,
  MPG_FIRST_STREAM = 0xBB,  // system header, then the stream ids of PES packets
  MPG1_PACK_SIZE = 12,
  MPG2_PACK_SIZE = 14,
  MPG_PACKET_HEAD = 6,
};

static bool mpg_start_is_valid(const unsigned char *block)
{
  switch (block[3]) {
  case MPG_PACK:
    return (block[4] & 0xF1) == 0x21 || (block[4] & 0xC4) == 0x44;
  case MPG_SYSTEM:
    return (block[6] & 0x80) != 0 && (block[8] & 0x01) != 0;
  case MPG_SEQUENCE:
    // Zero width or height, or a reserved aspect or frame rate.
    if ((block[4] == 0 && block[5] < 16) || (block[5] == 0 && block[6] == 0))
      return false;
    return block[7] >= 16 && block[7] < 240;
  case MPG_EXTENSION:
    return (block[4] & 0xF0) == 0x80;
  default:
    return false;
  }
}

static int mpg_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec);
static int mpg_pack_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec);

static int mpg_header_check(const unsigned char *block, unsigned int size, unsigned int /*safe_header_only*/,
                            const file_recovery *current, file_recovery *fresh)
{
  // Start codes fill a program stream: none of them starts a new one.
  if (is_carving(current, &format_mpg) || size < 9 || !mpg_start_is_valid(block))
    return SIGNATURE_NO_MATCH;
  accept_header(fresh, &format_mpg);
  fresh->block_check = block[3] == MPG_PACK ? mpg_pack_block_check : mpg_block_check;
  fresh->final_check = final_check_size;
  return SIGNATURE_MATCH;
}

// The end codes, looked for in the new block and in the few bytes before it
// so that a sequence split over two blocks is found. Answers true and sets
// the calculated size past them when they are there.
static bool mpg_end_codes(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec)
{
  const uint64_t half = buffer_size / 2;
  const unsigned char *block = buffer + half;
  if (half >= 4 && rec->file_size >= 4 && memcmp(block - 4, mpg_padding, 4) == 0 &&
      memcmp(block, mpg_program_end, sizeof(mpg_program_end)) == 0) {
    rec->calculated_file_size = rec->file_size + sizeof(mpg_program_end);
    return true;
  }
  if (buffer_size < MPG_MIN_BUFFER)
    return false;
  // Bytes before the header are not the stream's.
  const uint64_t back = min_u64(MPG_END_SEARCH_BACK, rec->file_size);
  const uint64_t from = half - min_u64(back, half);
  const unsigned char *hit = find_bytes(buffer + from, buffer_size - from, mpg_stream_end, sizeof(mpg_stream_end));
  if (hit == nullptr)
    return false;
  rec->calculated_file_size = rec->file_size - half + (uint64_t)(hit - buffer) + sizeof(mpg_stream_end);
  return true;
}

// An elementary stream has nothing to walk: without end codes it takes the
// whole block.
static int mpg_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec)
{
  if (mpg_end_codes(buffer, buffer_size, rec))
    return BLOCK_END;
  rec->calculated_file_size = rec->file_size + buffer_size / 2;
  return BLOCK_CONTINUE;
}

// The length of the pack or packet whose start code is at `packet`, or 0
// when none starts there.
static uint64_t mpg_packet_length(const unsigned char *packet)
{
  if (packet[0] != 0x00 || packet[1] != 0x00 || packet[2] != 0x01)
    return 0;
  const unsigned char id = packet[3];
  if (id == MPG_PACK) {
    if ((packet[4] & 0xF0) == 0x20)
      return MPG1_PACK_SIZE;
    if ((packet[4] & 0xC0) == 0x40)
      return MPG2_PACK_SIZE + (packet[13] & 0x07);
    return 0;
  }
  if (id == MPG_PROGRAM_END)
    return sizeof(mpg_program_end);
  if (id >= MPG_FIRST_STREAM)
    return MPG_PACKET_HEAD + (((uint64_t)packet[4] << 8) | packet[5]);
  return 0;
}

// A program stream is a run of packs and packets: besides the end codes, it
// ends at its program end code or where no start code follows its last
// packet, so that the slack after a stream that stops without end codes is
// not taken for part of it.
static int mpg_pack_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec)
{
  const uint64_t walked = rec->calculated_file_size;
  if (mpg_end_codes(buffer, buffer_size, rec))
    return BLOCK_END;
  rec->calculated_file_size = walked;
  uint64_t position = 0;
  for (;;) {
    const walk_place place = walk_locate(rec, buffer_size, MPG2_PACK_SIZE, &position);
    if (place == WALK_AHEAD)
      return BLOCK_CONTINUE;
    if (place == WALK_BEHIND)
      return BLOCK_END;
    const uint64_t length = mpg_packet_length(buffer + position);
    if (length == 0)
      return BLOCK_END;
    rec->calculated_file_size += length;
    if (buffer[position + 3] == MPG_PROGRAM_END)
      return BLOCK_END;
  }
}

static void register_mpg(format_stats *stats)
{
  register_signature(0, mpg_start_code, sizeof(mpg_start_code), mpg_header_check, stats);
}
