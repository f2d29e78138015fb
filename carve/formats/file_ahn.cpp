/*
 * Recognises Ahnenblatt files by two marks: the name at offset 8, which is the registered
 * signature, and a four-byte lead at offset 0, tested by the header check.
 */
#include <cstring>

#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_ahn(format_stats *stats);

const format_descriptor format_ahn = {
    .extension = "ahn",
    .description = "Ahnenblatt",
    .register_signatures = register_ahn,
};

static const unsigned char ahn_magic[10] = {'A', 'H', 'N', 'E', 'N', 'B', 'L', 'A', 'T', 'T'};
static const unsigned char ahn_lead[4] = {'d', 'b', 'f', 0x00};

static int ahn_header_check(const unsigned char *block, unsigned int block_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  // Bytes 4 to 7, between the two marks, are not tested and may hold anything.
  if (block_size < sizeof(ahn_lead) || memcmp(block, ahn_lead, sizeof(ahn_lead)) != 0)
    return SIGNATURE_NO_MATCH;
  return accept_header(fresh, &format_ahn);
}

static void register_ahn(format_stats *stats)
{
  register_signature(8, ahn_magic, sizeof(ahn_magic), ahn_header_check, stats);
}
