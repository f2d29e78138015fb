// InDesign documents: the header counts the file's 4096-byte pages.
#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_indd(format_stats *stats);

const format_descriptor format_indd = {
    .extension = "indd",
    .description = "InDesign File",
    .min_header_distance = 8192,
    .register_signatures = register_indd,
};

static const unsigned char indd_header[24] = {0x06, 0x06, 0xED, 0xF5, 0xD8, 0x1D, 0x46, 0xE5, 0xBD, 0x31, 0xEF, 0xE7,
                                              0xFE, 0x74, 0xB7, 0x1D, 'D',  'O',  'C',  'U',  'M',  'E',  'N',  'T'};

enum { INDD_PAGE_COUNT = 280, INDD_PAGE_SIZE = 4096, INDD_TRAILING_ROOM = 40960 };

// Data past the counted pages is kept up to a margin, for the pages a
// later save appended.
static void indd_final_check(file_recovery *rec)
{
  // A file shorter than its counted pages gets size 0. With 40960 bytes counted, one of 50000
  // bytes keeps its size and one of 100000 is cut to 81920.
  if (rec->file_size < rec->calculated_file_size)
    rec->file_size = 0;
  else if (rec->file_size > rec->calculated_file_size + INDD_TRAILING_ROOM)
    rec->file_size = rec->calculated_file_size + INDD_TRAILING_ROOM;
}

static int indd_header_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                             file_recovery *fresh)
{
  accept_header(fresh, &format_indd);
  // One page is added to the stored count, so a count of 9 gives 10 * 4096 = 40960 bytes. The
  // count is widened before the addition, so even 0xFFFFFFFF does not wrap to 0. A count beyond
  // the end of the block reads as 0 and leaves one page.
  fresh->calculated_file_size = ((uint64_t)read_le32(block, read_size, INDD_PAGE_COUNT).value_or(0) + 1) * INDD_PAGE_SIZE;
  fresh->declared_size = fresh->calculated_file_size;
  fresh->final_check = indd_final_check;
  return SIGNATURE_MATCH;
}

static void register_indd(format_stats *stats)
{
  register_signature(0, indd_header, sizeof(indd_header), indd_header_check, stats);
}
