/*
 * Recognises a StuffIt archive by seven characters at offset 0. The check looks at neither the
 * block nor its size and passes back what the accept helper returns.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_sit(format_stats *stats);

const format_descriptor format_sit = {
    .extension = "sit",
    .description = "StuffIt Archive",
    .register_signatures = register_sit,
};

static const unsigned char sit_magic[7] = {'S', 't', 'u', 'f', 'f', 'I', 't'};

static int sit_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  return accept_header(fresh, &format_sit);
}

static void register_sit(format_stats *stats)
{
  register_signature(0, sit_magic, sizeof(sit_magic), sit_header_check, stats);
}
