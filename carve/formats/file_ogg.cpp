/*
 * Recognises Ogg streams by their page capture bytes and follows them page by page as blocks
 * arrive. The header check starts a file and installs the block check, which adds each page's
 * length to calculated_file_size; that sum is also where the next page must begin. The header
 * check compares the same sum to tell a continuing page from a new file.
 */
#include <cstring>

#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_ogg(format_stats *stats);

const format_descriptor format_ogg = {
    .extension = "ogg",
    .description = "OGG audio",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_ogg,
};

static const unsigned char ogg_capture[4] = {'O', 'g', 'g', 'S'};

enum {
  OGG_SEGMENT_COUNT = 26,
  OGG_PAGE_HEADER = 27,
  // The segment count is one byte, so a header with its table takes at most 27 + 255 = 282 bytes.
  OGG_LARGEST_PAGE_HEADER = OGG_PAGE_HEADER + 255,
};

static int ogg_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec);

static int ogg_header_check(const unsigned char * /*block*/, unsigned int /*size*/, unsigned int /*safe_header_only*/,
                            const file_recovery *current, file_recovery *fresh)
{
  // The page the Ogg file being carved expects next continues it.
  if (is_carving(current, &format_ogg) && current->calculated_file_size == current->file_size)
    return SIGNATURE_NO_MATCH;
  accept_header(fresh, &format_ogg);
  fresh->block_check = ogg_block_check;
  fresh->final_check = final_check_size;
  return SIGNATURE_MATCH;
}

// Page after page: the header, the segment table, then the segments.
static int ogg_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec)
{
  uint64_t position = 0;
  for (;;) {
    const walk_place place = walk_locate(rec, buffer_size, OGG_LARGEST_PAGE_HEADER, &position);
    // The next page header is not yet wholly in the buffer, so the walk resumes from the same
    // offset with a later block.
    if (place == WALK_AHEAD)
      return BLOCK_CONTINUE;
    if (place == WALK_BEHIND || memcmp(buffer + position, ogg_capture, sizeof(ogg_capture)) != 0)
      return BLOCK_END;
    const unsigned int segments = buffer[position + OGG_SEGMENT_COUNT];
    // Two segments of 255 and 10 bytes give 27 + 2 + 265 = 294.
    uint64_t length = OGG_PAGE_HEADER + segments;
    for (unsigned int i = 0; i < segments; i++)
      length += buffer[position + OGG_PAGE_HEADER + i];
    rec->calculated_file_size += length;
  }
}

static void register_ogg(format_stats *stats)
{
  register_signature(0, ogg_capture, sizeof(ogg_capture), ogg_header_check, stats);
}
