// Maya binary scenes: an IFF-like FOR4 chunk whose size covers the scene;
// Maya plug-in files have the same head and no size to go by.
#include <cstring>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_mb(format_stats *stats);

const format_descriptor format_mb = {
    .extension = "mb",
    .description = "Maya",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_mb,
};

static const unsigned char mb_maya[8] = {'M', 'a', 'y', 'a', 'F', 'O', 'R', '4'};
static const unsigned char mb_maya_upper[8] = {'M', 'A', 'Y', 'A', 'F', 'O', 'R', '4'};
static const unsigned char mb_plugin[8] = {'M', 'P', 'L', 'E', 'F', 'O', 'R', '4'};

enum { MB_KIND = 8, MB_SIZE_FIELD = 4, MB_HEAD = 8 };

static int mb_header_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                           file_recovery *fresh)
{
  if (!span_fits(read_size, MB_KIND, sizeof(mb_plugin)))
    return SIGNATURE_NO_MATCH;
  if (memcmp(block + MB_KIND, mb_plugin, sizeof(mb_plugin)) == 0) {
    accept_header(fresh, &format_mb);
    fresh->extension = "mp";
    fresh->min_filesize = MB_HEAD;
    return SIGNATURE_MATCH;
  }
  // The size is read as signed; a negative one gives a size below the
  // minimum or beyond any file, and the scene is rejected when it ends.
  const int64_t chunk = (int32_t)read_be32(block, read_size, MB_SIZE_FIELD).value_or(0);
  accept_sized_header(fresh, &format_mb, (uint64_t)(chunk + MB_HEAD));
  fresh->min_filesize = MB_HEAD;
  return SIGNATURE_MATCH;
}

static void register_mb(format_stats *stats)
{
  register_signature(MB_KIND, mb_maya, sizeof(mb_maya), mb_header_check, stats);
  register_signature(MB_KIND, mb_maya_upper, sizeof(mb_maya_upper), mb_header_check, stats);
  register_signature(MB_KIND, mb_plugin, sizeof(mb_plugin), mb_header_check, stats);
}
