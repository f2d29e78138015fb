// NJStar documents end with their own trailer.
#include <cstring>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"
#include "carve/fragment_reader.h"

static void register_njx(format_stats *stats);

const format_descriptor format_njx = {
    .extension = "njx",
    .description = "NJStar Document",
    .register_signatures = register_njx,
};

static const unsigned char njx_header[4] = {0x04, 'N', 'j', 0x0F};
static const unsigned char njx_name[6] = {'N', 'J', 'S', 't', 'a', 'r'};
static const unsigned char njx_footer[4] = {'N', 'J', '*', 0x04};

enum { NJX_NAME_OFFSET = 6 };

static void njx_final_check(file_recovery *rec)
{
  // The header check reads no length, so the file's end comes from the last trailer found in the
  // carved bytes.
  search_footer_backward(rec, njx_footer, sizeof(njx_footer));
}

static int njx_header_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  // The four signature bytes are backed up by the name at offsets 6 to 11. The span test must come
  // first: with fewer than 12 bytes read, memcmp would run past the block.
  if (!span_fits(read_size, NJX_NAME_OFFSET, sizeof(njx_name)) ||
      memcmp(block + NJX_NAME_OFFSET, njx_name, sizeof(njx_name)) != 0)
    return SIGNATURE_NO_MATCH;
  accept_header(fresh, &format_njx);
  // The hook is set only once the name has matched, so a rejected block leaves the new record
  // untouched.
  fresh->final_check = njx_final_check;
  return SIGNATURE_MATCH;
}

static void register_njx(format_stats *stats)
{
  register_signature(0, njx_header, sizeof(njx_header), njx_header_check, stats);
}
