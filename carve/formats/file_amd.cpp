// AlphaCAM drawings and tool files; the version after the head names the kind.
#include <cstring>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_amd(format_stats *stats);

const format_descriptor format_amd = {
    .extension = "amd",
    .description = "AlphaCAM (amd/amt/atd/att)",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_amd,
};

static const unsigned char amd_drawing[16] = {'L', 'i', 'c', 'o', 'm', '-', 'A', 'P',
                                              'S', ' ', 'F', 'i', 'l', 'e', ' ', 'V'};
static const unsigned char amd_tool[20] = {'L', 'i', 'c', 'o', 'm', '-', 'A', 'P', 'S', ' ',
                                           'T', 'o', 'o', 'l', ' ', 'F', 'i', 'l', 'e', ' '};
static const unsigned char amd_drawing_atd[4] = {'1', '.', '1', '9'};
static const unsigned char amd_tool_att[4] = {'1', '.', '0', '8'};

// Compares four version characters at the given offset. A block too short to hold them counts as a
// different version, so the caller falls back to its other extension instead of failing.
static bool version_is(const unsigned char *block, unsigned int read_size, unsigned int offset,
                       const unsigned char *version)
{
  return span_fits(read_size, offset, 4) && memcmp(block + offset, version, 4) == 0;
}

static int amd_header_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  accept_header(fresh, &format_amd);
  // The check is not told which signature matched, so it compares the tool head again. In a tool
  // file one byte stands between the 20-byte head and the version, which is read at 21: "1.08"
  // gives att, other versions amt. In a drawing the version follows directly at 16: "1.19" gives
  // atd, and otherwise the extension is left as accept_header set it.
  if (span_fits(read_size, 0, sizeof(amd_tool)) && memcmp(block, amd_tool, sizeof(amd_tool)) == 0)
    fresh->extension = version_is(block, read_size, sizeof(amd_tool) + 1, amd_tool_att) ? "att" : "amt";
  else if (version_is(block, read_size, sizeof(amd_drawing), amd_drawing_atd))
    fresh->extension = "atd";
  return SIGNATURE_MATCH;
}

static void register_amd(format_stats *stats)
{
  register_signature(0, amd_drawing, sizeof(amd_drawing), amd_header_check, stats);
  // Both heads begin with "Licom-APS " and part at byte 10, so a file can match only one of them.
  register_signature(0, amd_tool, sizeof(amd_tool), amd_header_check, stats);
}
