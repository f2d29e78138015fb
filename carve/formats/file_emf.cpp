// Enhanced metafiles: a chain of records, each giving its own size, closed
// by the end-of-file record.
#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_emf(format_stats *stats);

const format_descriptor format_emf = {
    .extension = "emf",
    .description = "Windows Enhanced MetaFile",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_emf,
};

static const unsigned char emf_mark[4] = {' ', 'E', 'M', 'F'};

enum {
  EMF_MARK_OFFSET = 40,
  EMF_RECORD_HEAD = 8,
  EMF_HEADER_TYPE = 1,
  EMF_EOF_TYPE = 14,
  EMF_MAX_RECORD = 0x100000,
};

// A record of impossible size ends the walk but not the file: the file then
// grows to its next header and is cut back to the last good record.
static int emf_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec)
{
  for (;;) {
    uint64_t position = 0;
    const walk_place place = walk_locate(rec, buffer_size, EMF_RECORD_HEAD, &position);
    if (place != WALK_IN_BUFFER)
      return BLOCK_CONTINUE;
    const uint32_t type = read_le32(buffer, buffer_size, position).value_or(0);
    const uint32_t size = read_le32(buffer, buffer_size, position + 4).value_or(0);
    if (size < EMF_RECORD_HEAD || size % 4 != 0 || size > EMF_MAX_RECORD) {
      rec->block_check = nullptr;
      return BLOCK_CONTINUE;
    }
    rec->calculated_file_size += size;
    if (type == EMF_EOF_TYPE)
      return BLOCK_END;
  }
}

static int emf_header_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  if (read_le32(block, read_size, 0).value_or(0) != EMF_HEADER_TYPE)
    return SIGNATURE_NO_MATCH;
  accept_sized_header(fresh, &format_emf, read_le32(block, read_size, 4).value_or(0));
  fresh->block_check = emf_block_check;
  return SIGNATURE_MATCH;
}

static void register_emf(format_stats *stats)
{
  register_signature(EMF_MARK_OFFSET, emf_mark, sizeof(emf_mark), emf_header_check, stats);
}
