/*
 * Recognises an Ableton Live set by a five-byte magic plus a document tag at byte 11, then settles
 * its length only once carving is over. The header check installs the final check, which looks
 * backward for the trailer.
 */
#include <cstring>

#include "base/alloc.h"
#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"
#include "carve/fragment_reader.h"

static void register_als(format_stats *stats);

const format_descriptor format_als = {
    .extension = "als",
    .description = "Ableton Live Sets",
    .max_filesize = 0x6400000ULL,
    .register_signatures = register_als,
};

static const unsigned char als_magic[5] = {0xAB, 0x1E, 0x56, 0x78, 0x03};
static const unsigned char als_document[13] = {0x0C, 'L', 'i', 'v', 'e', 'D', 'o', 'c', 'u', 'm', 'e', 'n', 't'};
static const unsigned char als_trailer[22] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00,
                                              0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x01};

enum { ALS_DOCUMENT = 11, ALS_AFTER_TRAILER = 7 };

// Seven bytes follow the trailer; a trailer at the very end of what was
// carved keeps no bytes that were not.
static void als_final_check(file_recovery *rec)
{
  // Kept before the search, which overwrites file_size. If 1005 bytes were carved and the trailer
  // ends at 1000, the sum 1007 is cut back to 1005.
  const uint64_t carved = rec->file_size;
  search_footer_backward(rec, als_trailer, sizeof(als_trailer));
  // A size of 0 means no trailer was found and must stay 0, not become 7.
  if (rec->file_size != 0)
    rec->file_size = min_u64(rec->file_size + ALS_AFTER_TRAILER, carved);
}

static int als_header_check(const unsigned char *block, unsigned int size, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  // The tag ends at byte 24, so a shorter block is refused before memcmp can read past it.
  if (!span_fits(size, ALS_DOCUMENT, sizeof(als_document)) ||
      memcmp(block + ALS_DOCUMENT, als_document, sizeof(als_document)) != 0)
    return SIGNATURE_NO_MATCH;
  accept_header(fresh, &format_als);
  fresh->final_check = als_final_check;
  return SIGNATURE_MATCH;
}

static void register_als(format_stats *stats)
{
  register_signature(0, als_magic, sizeof(als_magic), als_header_check, stats);
}
