/*
 * Accepts a disk image on four letters inside its header alone, without reading a size or any
 * other field from the block.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_diskimage(format_stats *stats);

const format_descriptor format_diskimage = {
    .extension = "diskimage",
    .description = "SunPCI Disk Image",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_diskimage,
};

static const unsigned char diskimage_magic[4] = {'S', 'P', 'C', 'I'};
// The letters stand 12 bytes into the image, so its start lies 12 bytes before them.
enum { DISKIMAGE_MAGIC_OFFSET = 12 };

static int diskimage_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                                  file_recovery *fresh)
{
  return accept_header(fresh, &format_diskimage);
}

static void register_diskimage(format_stats *stats)
{
  register_signature(DISKIMAGE_MAGIC_OFFSET, diskimage_magic, sizeof(diskimage_magic), diskimage_header_check, stats);
}
