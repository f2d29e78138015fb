#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_dbf(format_stats *stats);

const format_descriptor format_dbf = {
    .extension = "dbf",
    .description = "DBase 3, prone to false positive",
    .enabled_by_default = 0,
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_dbf,
};

static const unsigned char dbf_magic[1] = {0x03};

enum {
  DBF_RECORDS = 4,
  DBF_HEADER_LENGTH = 8,
  DBF_RECORD_LENGTH = 10,
  DBF_FIELD = 32,  // the file's own header, then one field descriptor each
  DBF_FIELD_LENGTH = 16,
  DBF_FIELDS_END = 0x0D,
  DBF_END_OF_FILE = 1,  // the 0x1A after the last record
};

// A one-byte magic needs the last-update date beside it to mean anything;
// years 1920 to 1980 predate the format and are refused. The field
// descriptors, ended by 0x0D inside the header, add up to the record length
// (one byte more, the deletion mark), and the header's counts give the size:
// with no end of its own, a chance match would run on to the next header.
static int dbf_header_check(const unsigned char *block, unsigned int block_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  if (block_size < DBF_FIELD || (block[1] >= 20 && block[1] <= 80) || block[2] < 1 || block[2] > 12 ||
      block[3] < 1 || block[3] > 31)
    return SIGNATURE_NO_MATCH;
  const uint32_t header_length = read_le16(block, block_size, DBF_HEADER_LENGTH).value_or(0);
  const uint32_t record_length = read_le16(block, block_size, DBF_RECORD_LENGTH).value_or(0);
  uint32_t fields_length = 1;
  uint32_t at = DBF_FIELD;
  for (; at < header_length && at < block_size && block[at] != DBF_FIELDS_END; at += DBF_FIELD) {
    if (!span_fits(block_size, at, DBF_FIELD))
      return SIGNATURE_NO_MATCH;
    fields_length += block[at + DBF_FIELD_LENGTH];
  }
  if (at == DBF_FIELD || at >= header_length || at >= block_size || block[at] != DBF_FIELDS_END ||
      fields_length != record_length)
    return SIGNATURE_NO_MATCH;
  return accept_sized_header(fresh, &format_dbf,
                             header_length + (uint64_t)read_le32(block, block_size, DBF_RECORDS).value_or(0) * record_length +
                                 DBF_END_OF_FILE);
}

static void register_dbf(format_stats *stats)
{
  register_signature(0, dbf_magic, sizeof(dbf_magic), dbf_header_check, stats);
}
