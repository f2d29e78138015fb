/*
 * Accepts a Casio picture on its four-byte signature alone, with a maximum of 10 MiB.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

const format_descriptor format_cam = {
    .extension = "cam",
    .description = "Casio QV Digital Camera Image",
    .max_filesize = 0xA00000ULL,
    .lists = FORMAT_IN_SHORT_LIST | FORMAT_IN_PICTURE_LIST,
    .register_signatures = register_cam,
};

static const unsigned char cam_magic[4] = {0x07, 0x20, 0x4D, 0x4D};

static int cam_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                           file_recovery *fresh)
{
  return accept_header(fresh, &format_cam);
}

// Not static: the descriptor above names it before this definition, so its declaration comes from
// an included header.
void register_cam(format_stats *stats)
{
  register_signature(0, cam_magic, sizeof(cam_magic), cam_header_check, stats);
}
