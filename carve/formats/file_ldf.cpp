#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_ldf(format_stats *stats);

const format_descriptor format_ldf = {
    .extension = "ldf",
    .description = "Microsoft SQL Server Log Data File",
    .register_signatures = register_ldf,
};


static const unsigned char ldf_magic[4] = {0x01, 0x0F, 0x00, 0x00};

// The first page header of the file: zero fields, the file kind (data 1, log
// 2) and the page type; the four-byte magic alone is too common.
static int ldf_header_check(const unsigned char *block, unsigned int block_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  if (!mssql_page_header(block, block_size, 0x02))
    return SIGNATURE_NO_MATCH;
  return accept_header(fresh, &format_ldf);
}

static void register_ldf(format_stats *stats)
{
  register_signature(0, ldf_magic, sizeof(ldf_magic), ldf_header_check, stats);
}
