/*
 * Recognises a TurboTax file by six bytes at offset 0 and tests nothing else. With no length read
 * from the file, the descriptor's limit of 0x6400000 bytes, or 100 MiB, bounds it.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_tax(format_stats *stats);

const format_descriptor format_tax = {
    .extension = "tax",
    .description = "Turbo Tax",
    .max_filesize = 0x6400000ULL,
    .register_signatures = register_tax,
};

static const unsigned char tax_magic[6] = {'T', 'T', 'F', 'N', 0x01, 0x01};

// TurboTax files hold no length of their own.
static int tax_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  return accept_header(fresh, &format_tax);
}

static void register_tax(format_stats *stats)
{
  register_signature(0, tax_magic, sizeof(tax_magic), tax_header_check, stats);
}
