/*
 * Recognises registry files by either of two four-byte magics at offset 0. Both go through one
 * check, which sets a minimum size but no end.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_reg(format_stats *stats);

const format_descriptor format_reg = {
    .extension = "reg",
    .description = "Windows Registry",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_reg,
};

static const unsigned char reg_magic1[4] = {'r', 'e', 'g', 'f'};
static const unsigned char reg_magic2[4] = {'C', 'R', 'E', 'G'};

enum { REG_MIN_SIZE = 4096 };

// A registry hive is at least its 4096-byte base block.
static int reg_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  accept_header(fresh, &format_reg);
  // Applies to both magics, since the check does not tell them apart; a format needing another
  // minimum would need its own check.
  fresh->min_filesize = REG_MIN_SIZE;
  return SIGNATURE_MATCH;
}

static void register_reg(format_stats *stats)
{
  register_signature(0, reg_magic1, sizeof(reg_magic1), reg_header_check, stats);
  register_signature(0, reg_magic2, sizeof(reg_magic2), reg_header_check, stats);
}
