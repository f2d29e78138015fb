// Pro/ENGINEER part files, and the end every Pro/ENGINEER kind shares: a
// trailer line and twelve bytes after it.
#include "base/alloc.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"
#include "carve/fragment_reader.h"

static void register_prt(format_stats *stats);

const format_descriptor format_prt = {
    .extension = "prt",
    .description = "Pro/ENGINEER Model",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_prt,
};

static const unsigned char prt_magic[12] = {'#', 'U', 'G', 'C', ':', '2', ' ', 'P', 'A', 'R', 'T', ' '};
static const unsigned char ugc_trailer[11] = {'#', 'E', 'N', 'D', '_', 'O', 'F', '_', 'U', 'G', 'C'};

enum { UGC_AFTER_TRAILER = 12 };

// A trailer at the very end of what was carved keeps no bytes that were not.
void ugc_final_check(file_recovery *rec)
{
  const uint64_t carved = rec->file_size;
  search_footer_backward(rec, ugc_trailer, sizeof(ugc_trailer));
  if (rec->file_size != 0)
    rec->file_size = min_u64(rec->file_size + UGC_AFTER_TRAILER, carved);
}

int accept_ugc_header(file_recovery *fresh, const format_descriptor *format)
{
  accept_header(fresh, format);
  fresh->final_check = ugc_final_check;
  return SIGNATURE_MATCH;
}

static int prt_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  return accept_ugc_header(fresh, &format_prt);
}

static void register_prt(format_stats *stats)
{
  register_signature(0, prt_magic, sizeof(prt_magic), prt_header_check, stats);
}
