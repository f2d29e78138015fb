/*
 * Recognises two kinds of file with one header check and sizes them differently. A backup gets its
 * stated size as a lower bound, with a block check that stops the carving past it and a final
 * check that turns down shorter files. A company file gets a size computed from a page count.
 */
#include <cstring>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_qbb(format_stats *stats);

const format_descriptor format_qbb = {
    .extension = "qbb",
    .description = "Quickbooks (qbb/qbw)",
    .max_filesize = 0x1E00000ULL,
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_qbb,
};

static const unsigned char qbb_magic[10] = {0x45, 0x86, 0x00, 0x00, 0x06, 0x00, 0x02, 0x00, 0x01, 0x00};
static const unsigned char qbw_magic[4] = {'V', 0x00, 0x00, 0x00};
static const unsigned char qbw_mark[4] = {'M', 'A', 'U', 'I'};

enum {
  QBB_SIZE_FIELD = 55,
  // A backup runs a little past the size its header gives.
  QBB_SLACK = 512,
  QBW_MARK_OFFSET = 96,
  QBW_PAGES_FIELD = 52,
  QBW_PAGE = 1024,
};

// With a stated size of 10000, carving continues while the file size is at most 10512 and ends
// above that.
static int qbb_block_check(const unsigned char *, unsigned int, file_recovery *rec)
{
  return rec->file_size <= rec->calculated_file_size + QBB_SLACK ? BLOCK_CONTINUE : BLOCK_END;
}

// The backup's true end lies somewhere past its stated size; all of it is kept.
static void qbb_final_check(file_recovery *rec)
{
  // A stated size of 10000 turns a file of 9999 bytes into size 0, while one of 10300 keeps all
  // 10300.
  if (rec->file_size < rec->calculated_file_size)
    rec->file_size = 0;
}

static int qbb_header_check(const unsigned char *block, unsigned int block_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  if (block_size >= sizeof(qbb_magic) && memcmp(block, qbb_magic, sizeof(qbb_magic)) == 0) {
    accept_header(fresh, &format_qbb);
    fresh->calculated_file_size = read_le32(block, block_size, QBB_SIZE_FIELD).value_or(0);
    fresh->declared_size = fresh->calculated_file_size;
    fresh->block_check = qbb_block_check;
    fresh->final_check = qbb_final_check;
    return SIGNATURE_MATCH;
  }
  // The signature at offset 4 is just a V and three zeros, so a second mark is required at bytes
  // 96 to 99 before the header is accepted.
  if (!span_fits(block_size, QBW_MARK_OFFSET, sizeof(qbw_mark)) ||
      memcmp(block + QBW_MARK_OFFSET, qbw_mark, sizeof(qbw_mark)) != 0)
    return SIGNATURE_NO_MATCH;
  // A page field of 9 gives (9 + 1) * 1024 = 10240 bytes. The cast comes before the addition
  // because 0xFFFFFFFF + 1 would wrap to 0 in 32 bits.
  accept_sized_header(fresh, &format_qbb, ((uint64_t)read_le32(block, block_size, QBW_PAGES_FIELD).value_or(0) + 1) * QBW_PAGE);
  fresh->extension = "qbw";
  return SIGNATURE_MATCH;
}

static void register_qbb(format_stats *stats)
{
  register_signature(0, qbb_magic, sizeof(qbb_magic), qbb_header_check, stats);
  register_signature(4, qbw_magic, sizeof(qbw_magic), qbb_header_check, stats);
}
