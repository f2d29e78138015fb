#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_swf(format_stats *stats);

const format_descriptor format_swf = {"swf", "Macromedia Flash (Compiled)", 0, FORMAT_DEFAULT_MAX_FILESIZE, 1, 1, FORMAT_IN_SHORT_LIST, register_swf};

static const unsigned char swf_compressed[3] = {'C', 'W', 'S'};
static const unsigned char swf_plain[3] = {'F', 'W', 'S'};

enum { SWF_LENGTH = 4 };

// The length of a compressed movie is that of its inflated form: no use
// for the carved bytes.
static int swc_header_check(const unsigned char *block, unsigned int size, unsigned int safe_header_only,
                            const file_recovery *current, file_recovery *fresh)
{
  (void)block;
  (void)size;
  (void)safe_header_only;
  (void)current;
  accept_header(fresh, &format_swf);
  fresh->extension = "swc";
  return SIGNATURE_MATCH;
}

static int swf_header_check(const unsigned char *block, unsigned int size, unsigned int safe_header_only,
                            const file_recovery *current, file_recovery *fresh)
{
  (void)safe_header_only;
  (void)current;
  return accept_sized_header(fresh, &format_swf, read_le32(block, size, SWF_LENGTH));
}

static void register_swf(format_stats *stats)
{
  register_signature(0, swf_compressed, sizeof(swf_compressed), swc_header_check, stats);
  register_signature(0, swf_plain, sizeof(swf_plain), swf_header_check, stats);
}
