// Binary stereolithography meshes: an 80-byte header, the triangle count,
// then 50 bytes per triangle. A text mesh also starts "solid " but has no run
// of spaces in its header and is refused.
#include <cstring>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_stl(format_stats *stats);

const format_descriptor format_stl = {
    .extension = "stl",
    .description = "Stereolithography CAD (Binary format)",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_stl,
};

static const unsigned char stl_magic[6] = {'s', 'o', 'l', 'i', 'd', ' '};
static const unsigned char stl_spaces[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                             ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

enum { STL_SPACES = 64, STL_COUNT = 80, STL_HEAD = 84, STL_TRIANGLE = 50 };

static int stl_header_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  if (!span_fits(read_size, STL_HEAD, 0) || memcmp(block + STL_SPACES, stl_spaces, sizeof(stl_spaces)) != 0)
    return SIGNATURE_NO_MATCH;
  return accept_sized_header(fresh, &format_stl,
                             (uint64_t)read_le32(block, read_size, STL_COUNT).value_or(0) * STL_TRIANGLE + STL_HEAD);
}

static void register_stl(format_stats *stats)
{
  register_signature(0, stl_magic, sizeof(stl_magic), stl_header_check, stats);
}
