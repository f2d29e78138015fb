/*
 * Recognises a SQL Server data file by the page header at its start. The short magic selects
 * candidates, and the page header test then settles the match with kind 1.
 */
#include <cstring>

#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_mdf(format_stats *stats);

const format_descriptor format_mdf = {
    .extension = "mdf",
    .description = "Microsoft SQL Server Master Database File",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_mdf,
};


static const unsigned char mdf_magic[4] = {0x01, 0x0F, 0x00, 0x00};

enum { MSSQL_PAGE_HEADER = 28, MSSQL_KIND = 22, MSSQL_PAGE_TYPE = 0x63 };

// Not static, so a check for another file kind can share it by passing its own value. Bytes 4 to 7
// are left untested.
bool mssql_page_header(const unsigned char *block, unsigned int size, unsigned char kind)
{
  // The length test has to come first, since the reads below go up to byte 27.
  if (size < MSSQL_PAGE_HEADER || memcmp(block, mdf_magic, sizeof(mdf_magic)) != 0)
    return false;
  for (unsigned int i = 8; i < MSSQL_KIND; i++)
    if (block[i] != 0)
      return false;
  return block[MSSQL_KIND] == kind && block[23] == 0 && block[24] == MSSQL_PAGE_TYPE && block[25] == 0 &&
         block[26] == 0 && block[27] == 0;
}

// The first page header of the file: zero fields, the file kind (data 1, log
// 2) and the page type; the four-byte magic alone is too common.
static int mdf_header_check(const unsigned char *block, unsigned int block_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  if (!mssql_page_header(block, block_size, 0x01))
    return SIGNATURE_NO_MATCH;
  return accept_header(fresh, &format_mdf);
}

static void register_mdf(format_stats *stats)
{
  register_signature(0, mdf_magic, sizeof(mdf_magic), mdf_header_check, stats);
}
