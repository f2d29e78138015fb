#include <cstring>

#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_MYI(format_stats *stats);

const format_descriptor format_MYI = {
    .extension = "MYI",
    .description = "MySQL (myi/frm)",
    .max_filesize = 0ULL,
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_MYI,
};


static const unsigned char myi_magic[4] = {0xFE, 0xFE, 0x07, 0x01};
static const unsigned char frm_magic[2] = {0xFE, 0x01};

enum { FRM_VERSION_MIN = 7, FRM_VERSION_MAX = 10, FRM_DB_TYPE = 0x09 };
// A table definition holds its columns' descriptions, a few kilobytes; four
// bytes, two of them loose, are met by chance on a large disk, and with no
// end of its own such a file would run on to the next header.
static const uint64_t FRM_MAX_SIZE = 0x100000;

static int frm_block_check(const unsigned char *, unsigned int buffer_size, file_recovery *rec)
{
  return rec->file_size + buffer_size / 2 >= FRM_MAX_SIZE ? BLOCK_END : BLOCK_CONTINUE;
}

// A table definition shares the index file's first byte; its version and
// table type bytes tell it from other data starting FE 01.
static int MYI_header_check(const unsigned char *block, unsigned int block_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  if (block_size >= sizeof(myi_magic) && memcmp(block, myi_magic, sizeof(myi_magic)) == 0)
    return accept_header(fresh, &format_MYI);
  if (block_size < 4 || block[2] < FRM_VERSION_MIN || block[2] > FRM_VERSION_MAX || block[3] != FRM_DB_TYPE)
    return SIGNATURE_NO_MATCH;
  accept_header(fresh, &format_MYI);
  fresh->extension = "frm";
  fresh->block_check = frm_block_check;
  return SIGNATURE_MATCH;
}

static void register_MYI(format_stats *stats)
{
  register_signature(0, myi_magic, sizeof(myi_magic), MYI_header_check, stats);
  register_signature(0, frm_magic, sizeof(frm_magic), MYI_header_check, stats);
}
