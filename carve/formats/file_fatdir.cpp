#include <cstring>

#include "carve/fat_unformat.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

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

static const unsigned char dot_entry[] = {'.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
static const unsigned char dotdot_entry[] = {'.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// A directory cluster opens with its "." entry, then its ".." entry.
static int fatdir_header_check(const unsigned char *block, unsigned int size, unsigned int /*safe_header_only*/,
                               const file_recovery * /*current*/, file_recovery *fresh)
{
  if (size < 32 + sizeof(dotdot_entry) || memcmp(block + 32, dotdot_entry, sizeof(dotdot_entry)) != 0)
    return SIGNATURE_NO_MATCH;
  return accept_header(fresh, &format_fatdir);
}

static void register_fatdir(format_stats *stats)
{
  register_signature(0, dot_entry, sizeof(dot_entry), fatdir_header_check, stats);
}

const format_descriptor *get_fatdir_format(void) { return &format_fatdir; }
