/*
 * One header check serves three signatures and works out again which of them matched. It tests for
 * the address book and mailbox magics itself and takes whatever is left as a personal folder,
 * where a layout byte decides which field holds the size. The first two kinds then replace the
 * descriptor's extension with their own.
 */
#include <cstring>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_pst(format_stats *stats);

const format_descriptor format_pst = {
    .extension = "pst",
    .description = "Outlook (pst/wab/dbx)",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_pst,
};

static const unsigned char pst_magic[4] = {'!', 'B', 'D', 'N'};
static const unsigned char dbx_magic[4] = {0xCF, 0xAD, 0x12, 0xFE};
static const unsigned char wab_magic[16] = {0x9C, 0xCB, 0xCB, 0x8D, 0x13, 0x75, 0xD2, 0x11,
                                            0x91, 0x58, 0x00, 0xC0, 0x4F, 0x79, 0x56, 0xA4};

enum {
  DBX_SIZE_FIELD = 124,
  PST_LAYOUT = 10,
  PST_ANSI = 0x0E,
  PST_ANSI_SIZE_FIELD = 168,
  PST_UNICODE = 0x17,
  PST_UNICODE_SIZE_FIELD = 184,
};

// Mailboxes and personal folders state their size; the address book does not.
static int pst_header_check(const unsigned char *block, unsigned int block_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  // The length is tested first so that memcmp never reads past the end of a short block.
  if (block_size >= sizeof(wab_magic) && memcmp(block, wab_magic, sizeof(wab_magic)) == 0) {
    accept_header(fresh, &format_pst);
    fresh->extension = "wab";
    return SIGNATURE_MATCH;
  }
  if (block_size >= sizeof(dbx_magic) && memcmp(block, dbx_magic, sizeof(dbx_magic)) == 0) {
    // A block that ends before the four bytes at 124 gives a size of 0.
    accept_sized_header(fresh, &format_pst, read_le32(block, block_size, DBX_SIZE_FIELD).value_or(0));
    fresh->extension = "dbx";
    return SIGNATURE_MATCH;
  }
  // The layout byte is at index 10, so the block must hold at least 11 bytes.
  if (block_size <= PST_LAYOUT)
    return SIGNATURE_NO_MATCH;
  // 64 bits wide for the Unicode layout: 0x17 at byte 10 reads bytes 184 to 191, while 0x0E reads
  // only bytes 168 to 171.
  uint64_t size;
  if (block[PST_LAYOUT] == PST_ANSI)
    size = read_le32(block, block_size, PST_ANSI_SIZE_FIELD).value_or(0);
  else if (block[PST_LAYOUT] == PST_UNICODE)
    size = read_le64(block, block_size, PST_UNICODE_SIZE_FIELD).value_or(0);
  else
    return SIGNATURE_NO_MATCH;
  return accept_sized_header(fresh, &format_pst, size);
}

static void register_pst(format_stats *stats)
{
  register_signature(0, pst_magic, sizeof(pst_magic), pst_header_check, stats);
  register_signature(0, dbx_magic, sizeof(dbx_magic), pst_header_check, stats);
  register_signature(0, wab_magic, sizeof(wab_magic), pst_header_check, stats);
}
