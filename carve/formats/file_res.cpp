// Compiled resource scripts open with an empty resource entry (data size 0,
// header size 32) whose type is given by number.
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_res(format_stats *stats);

const format_descriptor format_res = {
    .extension = "res",
    .description = "Microsoft Visual Studio Resource file",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_res,
};

static const unsigned char res_magic[9] = {0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0xFF};

static int res_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  return accept_header(fresh, &format_res);
}

static void register_res(format_stats *stats)
{
  register_signature(0, res_magic, sizeof(res_magic), res_header_check, stats);
}
