#include <cstring>

#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_mkv(format_stats *stats);

const format_descriptor format_mkv = {"mkv", "Matroska", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, FORMAT_IN_SHORT_LIST, register_mkv};

static const unsigned char mkv_ebml[4] = {0x1A, 0x45, 0xDF, 0xA3};

enum { MKV_DOC_TYPE = 8, MKV_SEGMENT_SIZE = 32, MKV_SEGMENT_START = 36 };

static int mkv_header_check(const unsigned char *block, unsigned int size, unsigned int safe_header_only,
                            const file_recovery *current, file_recovery *fresh)
{
  (void)safe_header_only;
  (void)current;
  if (!span_fits(size, MKV_SEGMENT_START, 0) || memcmp(block + MKV_DOC_TYPE, "matroska", 8) != 0)
    return SIGNATURE_NO_MATCH;
  return accept_sized_header(fresh, &format_mkv, (uint64_t)read_be32(block, size, MKV_SEGMENT_SIZE) + MKV_SEGMENT_START);
}

static void register_mkv(format_stats *stats)
{
  register_signature(0, mkv_ebml, sizeof(mkv_ebml), mkv_header_check, stats);
}
