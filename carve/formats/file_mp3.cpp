/*
 * Carves MP3 audio that starts with an ID3v2 tag or directly with a frame. The frame check wants a
 * chain of frames in the first block; the tag check takes the tag's size and lets a padding walk
 * find where the audio starts. Both ways lead to mp3_block_check, which steps over frames and
 * trailing tags until it meets something else. The place reached is kept in calculated_file_size
 * between blocks.
 */
#include <cstring>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_mp3(format_stats *stats);

const format_descriptor format_mp3 = {
    .extension = "mp3",
    .description = "MP3 audio (MPEG ADTS, layer III, v1)",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_mp3,
};

static const unsigned char mp3_id3v2[3] = {'I', 'D', '3'};
static const unsigned char mp3_frame_sync[1] = {0xFF};
static const unsigned char mp3_lyrics_begin[11] = {'L', 'Y', 'R', 'I', 'C', 'S', 'B', 'E', 'G', 'I', 'N'};
static const unsigned char mp3_lyrics_200[9] = {'L', 'Y', 'R', 'I', 'C', 'S', '2', '0', '0'};
static const unsigned char mp3_lyrics_end[9] = {'L', 'Y', 'R', 'I', 'C', 'S', 'E', 'N', 'D'};
static const unsigned char mp3_ape_tag[8] = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
static const unsigned char mp3_id3v1[3] = {'T', 'A', 'G'};
static const unsigned char musicmatch_mark[10] = {'1', '8', '2', '7', '3', '6', '4', '5', 0x00, 0x00};
static const unsigned char musicmatch_offsets[14] = {0, 0, 0, 0, '1', '8', '2', '7', '3', '6', '4', '5', 0, 0};
static const char musicmatch_maker[] = "Brava Software Inc.";

enum {
  MP3_HEADER_WALK = 2048,
  MP3_MIN_SIZE = 287,
  // Bytes needed at each stop of the walk: the longest mark compared there has 11, and the APE
  // size field ends at byte 16.
  MP3_WALK_FIELD = 16,
  MP3_ID3V1_SIZE = 128,
  MP3_APE_FOOTER = 32,
  MP3_LYRICS_WAIT = 5100,
  MP3_LYRICS_200_WINDOW = 4096,
  MP3_LYRICS_END_WINDOW = 5100,
  // These are the raw header bits, which count layers backwards: 1 is layer III, 2 is layer II and
  // 3 is layer I.
  MP3_VERSION_1 = 3,
  MP3_LAYER_3 = 1,
  MP3_LAYER_2 = 2,
  MUSICMATCH_HEADER = 256,
  MUSICMATCH_MAKER_LENGTH = 19,
  MUSICMATCH_SECTION = 0x1FC5,
};

// kbit/s by [MPEG-1 or not][layer][index]; the reserved layer 0 and the free
// and reserved indexes are 0, which makes the frame invalid.
static const unsigned short mp3_bitrates[2][4][16] = {
    {{0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0}},
    {{0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}},
};

// Hz by [version][index]: MPEG-2.5, reserved, MPEG-2, MPEG-1.
static const unsigned int mp3_sample_rates[4][4] = {
    {11025, 12000, 8000, 0}, {0, 0, 0, 0}, {22050, 24000, 16000, 0}, {44100, 48000, 32000, 0}};

// The length of the MPEG audio frame whose header is at `frame`, or 0 when
// its bitrate or sampling rate is invalid.
static unsigned int mpeg_frame_length(const unsigned char *frame)
{
  // For FF FB 90 the version is 3, the layer 1, the bitrate index 9 (128 kbit/s) and the rate
  // index 0 (44100 Hz) without padding, so the length is 144000 * 128 / 44100 = 417 bytes.
  const unsigned int version = (frame[1] >> 3) & 3;
  const unsigned int layer = (frame[1] >> 1) & 3;
  const unsigned int bitrate = mp3_bitrates[version == MP3_VERSION_1][layer][frame[2] >> 4];
  const unsigned int rate = mp3_sample_rates[version][(frame[2] >> 2) & 3];
  const unsigned int padding = (frame[2] >> 1) & 1;
  if (bitrate == 0 || rate == 0)
    return 0;
  // Outside MPEG-1 a layer III frame holds half as many samples, hence the halved factor: 64
  // kbit/s at 22050 Hz gives 208 bytes.
  if (layer == MP3_LAYER_3)
    return (version == MP3_VERSION_1 ? 144000 : 72000) * bitrate / rate + padding;
  if (layer == MP3_LAYER_2)
    return 144000 * bitrate / rate + padding;
  return (12000 * bitrate / rate + padding) * 4;
}

static bool is_frame_sync(const unsigned char *bytes)
{
  return bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0;
}

static int mp3_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec);

static int mp3_header_check(const unsigned char *block, unsigned int size, unsigned int /*safe_header_only*/,
                            const file_recovery *current, file_recovery *fresh)
{
  // A frame sync inside an MP3 or Matroska file is one of its own frames.
  if (is_carving(current, &format_mp3) || is_carving(current, &format_mkv))
    return SIGNATURE_NO_MATCH;
  if (size < 3 || block[0] != 0xFF)
    return SIGNATURE_NO_MATCH;
  // The lowest bit only tells whether a checksum follows, so FA and FB count alike. The three
  // values are layer III of MPEG-1, MPEG-2 and MPEG-2.5.
  const unsigned char kind = block[1] & 0xFE;
  if (kind != 0xFA && kind != 0xF2 && kind != 0xE2)
    return SIGNATURE_NO_MATCH;
  uint64_t offset = 0;
  unsigned int frames = 0;
  // Each frame's length must lead to another FF byte with a valid header. Three bytes are needed
  // at each stop because the length is computed from them.
  while (offset + 1 < MP3_HEADER_WALK && span_fits(size, offset, 3)) {
    if (block[offset] != 0xFF)
      return SIGNATURE_NO_MATCH;
    const unsigned int length = mpeg_frame_length(block + offset);
    if (length == 0)
      return SIGNATURE_NO_MATCH;
    frames++;
    offset += length;
  }
  // One valid header turns up easily in unrelated data, so a second frame has to follow where the
  // first ends.
  if (frames < 2)
    return SIGNATURE_NO_MATCH;
  reset_file_recovery(fresh);
  fresh->extension = format_mp3.extension;
  // May lie beyond the bytes examined: frames of 417 bytes stop the loop at 2085, and the block
  // check goes on from there.
  fresh->calculated_file_size = offset;
  fresh->min_filesize = MP3_MIN_SIZE;
  fresh->block_check = mp3_block_check;
  fresh->final_check = final_check_size;
  return SIGNATURE_MATCH;
}

// ID3v2 size bytes hold seven bits each; a set top bit is not a tag.
static bool id3v2_size(const unsigned char *block, unsigned int size, uint64_t *tag_size)
{
  if (size < 10 || memcmp(block, mp3_id3v2, sizeof(mp3_id3v2)) != 0)
    return false;
  if (block[3] < 2 || block[3] > 4 || block[4] != 0)
    return false;
  // Size bytes 00 00 02 01 give 2 * 128 + 1 = 257, and 267 with the ten-byte tag header, which the
  // field does not count.
  uint64_t length = 0;
  for (int i = 6; i < 10; i++) {
    if (block[i] & 0x80)
      return false;
    length = (length << 7) | block[i];
  }
  length += 10;
  // The flag means a footer in version 4 only, so it is ignored in older tags.
  if (block[3] == 4 && (block[5] & 0x10) != 0)
    length += 10;  // footer
  *tag_size = length;
  return true;
}

static int id3_padding_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec);

static int id3_header_check(const unsigned char *block, unsigned int size, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  uint64_t tag_size = 0;
  // Unlike the frame check, this one does not look at what is being carved.
  if (!id3v2_size(block, size, &tag_size))
    return SIGNATURE_NO_MATCH;
  reset_file_recovery(fresh);
  fresh->extension = format_mp3.extension;
  fresh->calculated_file_size = tag_size;
  // The tag may hold a cover picture, whose header is the tag's own data.
  fresh->declared_size = tag_size;
  fresh->min_filesize = MP3_MIN_SIZE;
  // No frame has been seen yet, so the walk starts with the padding and switches to frames by
  // itself.
  fresh->block_check = id3_padding_block_check;
  fresh->final_check = final_check_size;
  return SIGNATURE_MATCH;
}

// Zero padding may follow the ID3v2 tag before the first frame.
static int id3_padding_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec)
{
  uint64_t position = 0;
  for (;;) {
    const walk_place place = walk_locate(rec, buffer_size, 1, &position);
    if (place == WALK_AHEAD)
      return BLOCK_CONTINUE;
    if (place == WALK_BEHIND)
      return BLOCK_END;
    if (buffer[position] != 0)
      break;
    // Counting padding into the size as it is passed lets a run of zeros continue over several
    // blocks.
    rec->calculated_file_size++;
  }
  // Replaced for good, so that later blocks go straight to the frame walk. The current buffer is
  // handed on at once, since the first frame may already be in it.
  rec->block_check = mp3_block_check;
  rec->final_check = final_check_size;
  return mp3_block_check(buffer, buffer_size, rec);
}

// Offset just past the first `needle` in `length` bytes, or 0.
static uint64_t find_bytes_end(const unsigned char *buffer, uint64_t length, const unsigned char *needle,
                               uint64_t needle_length)
{
  const unsigned char *hit = find_bytes(buffer, length, needle, needle_length);
  return hit == nullptr ? 0 : (uint64_t)(hit - buffer) + needle_length;
}

// Measures a whole MusicMatch tag from `position`, or answers 0 if its parts do not line up. The
// 256-byte header is optional: without it, the tag has to open with one of the image extensions.
static uint64_t musicmatch_tag_size(const unsigned char *buffer, uint64_t position, uint64_t buffer_size)
{
  if (!span_fits(buffer_size, position, 10))
    return 0;
  const unsigned char *tag = buffer + position;
  uint64_t header = 0;
  if (memcmp(tag, musicmatch_mark, sizeof(musicmatch_mark)) == 0)
    header = MUSICMATCH_HEADER;
  else if (memcmp(tag, "    ", 4) != 0 && memcmp(tag, "bmp ", 4) != 0 && memcmp(tag, "jpg ", 4) != 0)
    return 0;
  if (!span_fits(buffer_size, position, header + 8))
    return 0;
  // The image extension, then the data-offsets block.
  const uint64_t offsets = header + 8 + read_le32(buffer, buffer_size, position + header + 4).value_or(0);
  // The image size moves everything after it: with a header and a 1000-byte image, this block is
  // at 256 + 8 + 1000 = 1264 and the metadata at 1544.
  if (!span_fits(buffer_size, position + offsets, sizeof(musicmatch_offsets)) ||
      memcmp(tag + offsets, musicmatch_offsets, sizeof(musicmatch_offsets)) != 0)
    return 0;
  const uint64_t metadata = offsets + 280;
  if (!span_fits(buffer_size, position + metadata, MUSICMATCH_SECTION))
    return 0;
  // The metadata length is not read from the tag, so these distances are tried in turn until a
  // known trailer is found.
  static const uint64_t versions[] = {0x1EBC, 0x1F00, 0x1F44, 0x1FC4};
  for (uint64_t distance : versions) {
    const unsigned char *end = tag + metadata + distance;
    const bool maker = memcmp(end, musicmatch_maker, MUSICMATCH_MAKER_LENGTH) == 0;
    // The step includes the trailer, 48 bytes for the maker's text or 128 for "TAG". In the
    // example above, the maker's text at 0x1EBC gives 1544 + 7868 + 48 = 9460.
    if (maker || memcmp(end, mp3_id3v1, sizeof(mp3_id3v1)) == 0)
      return metadata + distance + (maker ? 48 : MP3_ID3V1_SIZE);
  }
  return 0;
}

// Frames, and the tags that may stand between or after them, one after the
// other from the calculated size on.
static int mp3_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec)
{
  const uint64_t half = buffer_size / 2;
  uint64_t position = 0;
  for (;;) {
    const walk_place place = walk_locate(rec, buffer_size, MP3_WALK_FIELD, &position);
    if (place == WALK_AHEAD)
      return BLOCK_CONTINUE;
    // Only a Lyrics3 tag waiting for more data than the buffer holds falls
    // behind: the file ends before it.
    if (place == WALK_BEHIND)
      return BLOCK_END;
    const unsigned char *field = buffer + position;
    uint64_t step = 0;
    if (is_frame_sync(field)) {
      // An invalid header gives 0, which would hold the loop in place, so the file ends before it.
      step = mpeg_frame_length(field);
      if (step < 3)
        return BLOCK_END;
    } else if (memcmp(field, mp3_lyrics_begin, sizeof(mp3_lyrics_begin)) == 0) {
      // Both searches below stay within these 5100 bytes, so neither can run past the buffer.
      if (!span_fits(buffer_size, position, MP3_LYRICS_WAIT))
        return BLOCK_CONTINUE;
      step = find_bytes_end(field, MP3_LYRICS_200_WINDOW, mp3_lyrics_200, sizeof(mp3_lyrics_200));
      if (step == 0)
        step = find_bytes_end(field, MP3_LYRICS_END_WINDOW, mp3_lyrics_end, sizeof(mp3_lyrics_end));
      if (step == 0)
        return BLOCK_END;
    } else if (memcmp(field, mp3_ape_tag, sizeof(mp3_ape_tag)) == 0) {
      // The stored size leaves out 32 bytes of the tag: 100 means a step of 132. The sum is done
      // in 64 bits so that a huge size cannot wrap round to a small step.
      step = (uint64_t)read_le32(buffer, buffer_size, position + 12).value_or(0) + MP3_APE_FOOTER;
    } else if (memcmp(field, mp3_id3v1, sizeof(mp3_id3v1)) == 0) {
      step = MP3_ID3V1_SIZE;
    } else {
      // A MusicMatch tag is looked for with as much of it in the buffer as can be.
      if (position > half)
        return BLOCK_CONTINUE;
      step = musicmatch_tag_size(buffer, position, buffer_size);
      if (step == 0)
        return BLOCK_END;
    }
    rec->calculated_file_size += step;
  }
}

static void register_mp3(format_stats *stats)
{
  register_signature(0, mp3_id3v2, sizeof(mp3_id3v2), id3_header_check, stats);
  // A single FF byte matches very often, so the real selection is left to mp3_header_check.
  register_signature(0, mp3_frame_sync, sizeof(mp3_frame_sync), mp3_header_check, stats);
}
