/*
 * Recognises Canon raw pictures by a doubled byte-order mark and "HEAPCCDR" at byte 6. The header
 * check installs a final check that trims the carved data to its last footer plus a fixed tail.
 */
#include <cstring>

#include "carve/format_helpers.h"
#include "carve/formats/formats.h"
#include "carve/fragment_reader.h"

const format_descriptor format_crw = {
    .extension = "crw",
    .description = "Canon Raw picture",
    .lists = FORMAT_IN_SHORT_LIST | FORMAT_IN_PICTURE_LIST,
    .register_signatures = register_crw,
};

static const unsigned char crw_intel[2] = {'I', 'I'};
static const unsigned char crw_motorola[2] = {'M', 'M'};
static const unsigned char crw_heap[8] = {'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R'};
static const unsigned char crw_footer[2] = {0x0A, 0x30};
enum { CRW_HEAP_OFFSET = 6, CRW_FOOTER_TAIL = 12 };

static void crw_final_check(file_recovery *rec)
{
  // A two-byte pattern can easily turn up inside picture data, so the search runs from the end.
  search_footer_backward(rec, crw_footer, sizeof(crw_footer));
  // A footer ending at 5000 gives 5012; 0 means none was found and is kept.
  if (rec->file_size != 0)
    rec->file_size += CRW_FOOTER_TAIL;
}

static int crw_header_check(const unsigned char *block, unsigned int size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  if (size < CRW_HEAP_OFFSET + sizeof(crw_heap) || block[0] != block[1] ||
      memcmp(block + CRW_HEAP_OFFSET, crw_heap, sizeof(crw_heap)) != 0)
    return SIGNATURE_NO_MATCH;
  accept_header(fresh, &format_crw);
  fresh->final_check = crw_final_check;
  return SIGNATURE_MATCH;
}

void register_crw(format_stats *stats)
{
  // One check serves both byte orders.
  register_signature(0, crw_intel, sizeof(crw_intel), crw_header_check, stats);
  register_signature(0, crw_motorola, sizeof(crw_motorola), crw_header_check, stats);
}
