#include <cstring>

#include "carve/fat_unformat.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"
#include "disk/fat/fat_dir_layout.h"

static void register_fatdir(format_stats *stats);

// No list names it: only FAT unformat looks for sub-directory clusters, and
// they are never written out as files.
const format_descriptor format_fatdir = {
    .extension = "",
    .description = "FAT subdirectory",
    .max_filesize = 1,
    .recover = 0,
    .enabled_by_default = 0,
    .register_signatures = register_fatdir,
};

// A directory cluster opens with its "." entry, then its ".." entry.
static int fatdir_header_check(const unsigned char *block, unsigned int size, unsigned int /*safe_header_only*/,
                               const file_recovery * /*current*/, file_recovery *fresh)
{
  const unsigned int dotdot = FAT_DIR_ENTRY_SIZE + FAT_SHORT_NAME;
  if (size < dotdot + FAT_SHORT_NAME_SIZE || memcmp(block + dotdot, FAT_DOTDOT_NAME, FAT_SHORT_NAME_SIZE) != 0)
    return SIGNATURE_NO_MATCH;
  return accept_header(fresh, &format_fatdir);
}

static void register_fatdir(format_stats *stats)
{
  register_signature(FAT_SHORT_NAME, FAT_DOT_NAME, FAT_SHORT_NAME_SIZE, fatdir_header_check, stats);
}

const format_descriptor *get_fatdir_format(void) { return &format_fatdir; }
