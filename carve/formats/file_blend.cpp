// Blender files: a 12-byte head, then a chain of blocks whose heads give
// their data lengths, closed by the "ENDB" block. The head's pointer size
// and byte order decide how the chain is read.
#include <cstring>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_blend(format_stats *stats);

const format_descriptor format_blend = {
    .extension = "blend",
    .description = "blender",
    .lists = FORMAT_IN_PICTURE_LIST,
    .register_signatures = register_blend,
};

static const unsigned char blend_magic[7] = {'B', 'L', 'E', 'N', 'D', 'E', 'R'};
static const unsigned char blend_end[4] = {'E', 'N', 'D', 'B'};

enum {
  BLEND_POINTER_MARK = 7,
  BLEND_ORDER_MARK = 8,
  BLEND_FILE_HEAD = 12,
  BLEND_LENGTH_FIELD = 4,
  BLEND_HEAD_32 = 20,  // code, length, 4-byte old pointer, further fields
  BLEND_HEAD_64 = 24,  // the same with an 8-byte pointer
};

// Every step moves on by at least a head, so the walk always ends; a head
// that cannot be read yet waits for the next block.
static int blend_chain(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec,
                       unsigned int head_size, bool big_endian)
{
  for (;;) {
    uint64_t position = 0;
    if (walk_locate(rec, buffer_size, head_size, &position) != WALK_IN_BUFFER)
      return BLOCK_CONTINUE;
    if (memcmp(buffer + position, blend_end, sizeof(blend_end)) == 0) {
      rec->calculated_file_size += head_size;
      return BLOCK_END;
    }
    rec->calculated_file_size +=
        (uint64_t)read_u32(buffer, buffer_size, position + BLEND_LENGTH_FIELD, big_endian).value_or(0) + head_size;
  }
}

static int blend_block_check_le32(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec)
{
  return blend_chain(buffer, buffer_size, rec, BLEND_HEAD_32, false);
}

static int blend_block_check_le64(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec)
{
  return blend_chain(buffer, buffer_size, rec, BLEND_HEAD_64, false);
}

static int blend_block_check_be32(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec)
{
  return blend_chain(buffer, buffer_size, rec, BLEND_HEAD_32, true);
}

static int blend_block_check_be64(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec)
{
  return blend_chain(buffer, buffer_size, rec, BLEND_HEAD_64, true);
}

static int blend_header_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                              file_recovery *fresh)
{
  if (read_size < BLEND_FILE_HEAD)
    return SIGNATURE_NO_MATCH;
  const unsigned char pointers = block[BLEND_POINTER_MARK];
  if (pointers != '_' && pointers != '-')
    return SIGNATURE_NO_MATCH;
  accept_sized_header(fresh, &format_blend, BLEND_FILE_HEAD);
  const bool wide = pointers == '-';
  if (block[BLEND_ORDER_MARK] == 'v')
    fresh->block_check = wide ? blend_block_check_le64 : blend_block_check_le32;
  else
    fresh->block_check = wide ? blend_block_check_be64 : blend_block_check_be32;
  return SIGNATURE_MATCH;
}

static void register_blend(format_stats *stats)
{
  register_signature(0, blend_magic, sizeof(blend_magic), blend_header_check, stats);
}
