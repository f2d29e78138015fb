// ELF binaries carry no size in their header that covers the section data
// reliably; the file runs to the next header or the 10 MiB maximum.
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_elf(format_stats *stats);

const format_descriptor format_elf = {
    .extension = "elf",
    .description = "Executable and Linking Format",
    .max_filesize = 0xA00000ULL,
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_elf,
};

static const unsigned char elf_magic[4] = {0x7F, 'E', 'L', 'F'};

static int elf_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  return accept_header(fresh, &format_elf);
}

static void register_elf(format_stats *stats)
{
  register_signature(0, elf_magic, sizeof(elf_magic), elf_header_check, stats);
}
