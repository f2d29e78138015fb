/*
 * Recognises Pro/ENGINEER assemblies by the text "#UGC:2 ASSEMBLY " at offset 0 and hands the rest
 * of the setup to accept_ugc_header.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_asm(format_stats *stats);

const format_descriptor format_asm = {
    .extension = "asm",
    .description = "Pro/ENGINEER Assembly",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_asm,
};

// The closing space is part of the signature, so a longer word that begins with ASSEMBLY does not
// match.
static const unsigned char asm_magic[16] = {'#', 'U', 'G', 'C', ':', '2', ' ', 'A', 'S', 'S', 'E', 'M', 'B', 'L', 'Y', ' '};

static int asm_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  return accept_ugc_header(fresh, &format_asm);
}

static void register_asm(format_stats *stats)
{
  register_signature(0, asm_magic, sizeof(asm_magic), asm_header_check, stats);
}
