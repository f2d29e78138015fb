/*
 * The descriptor supplies the registration function, which ties twelve bytes at offset 0 to a
 * check that accepts unconditionally. Since that check ignores both the block and the file being
 * carved, the signature alone decides a match, and no length is set here.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_logic(format_stats *stats);

const format_descriptor format_logic = {
    .extension = "logic",
    .description = "Apple Logic Studio",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_logic,
};

static const unsigned char logic_magic[] = {0xAB, 0xC0, 0x47, 0x13, 0x05, 0x17, 0x00, 0x15, 0x00, 0x04, 0x00, 0x24};

// A Logic project is recognised by its first bytes only.
static int logic_header_check(const unsigned char * /*block*/, unsigned int /*size*/, unsigned int /*safe_header_only*/,
                              const file_recovery * /*current*/, file_recovery *fresh)
{
  return accept_header(fresh, &format_logic);
}

static void register_logic(format_stats *stats)
{
  register_signature(0, logic_magic, sizeof(logic_magic), logic_header_check, stats);
}
