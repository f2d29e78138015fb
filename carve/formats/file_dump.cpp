/*
 * Finds a dump archive by a magic number 24 bytes into its first record, then confirms it by the
 * record type at the start. No length is read, so the descriptor's limit bounds the size.
 */
#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_dump(format_stats *stats);

const format_descriptor format_dump = {
    .extension = "dump",
    .description = "Dump/Restore archive",
    .max_filesize = 0x1FFFFFFFFULL,
    .register_signatures = register_dump,
};

// Both magics are little-endian 32-bit numbers, 60011 and 60012, so an archive written in
// big-endian order does not match.
static const unsigned char dump_magic_old[4] = {0x6B, 0xEA, 0x00, 0x00};
static const unsigned char dump_magic_new[4] = {0x6C, 0xEA, 0x00, 0x00};
enum { DUMP_MAGIC_OFFSET = 24, DUMP_RECORD_TYPE_TAPE = 1 };

// The archive opens with its tape label record.
static int dump_header_check(const unsigned char *block, unsigned int read_size, unsigned int /*safe_header_only*/,
                             const file_recovery * /*current*/, file_recovery *fresh)
{
  // A failed read counts as 0, which is not the tape type, so it is refused like a wrong type.
  if (read_le32(block, read_size, 0).value_or(0) != DUMP_RECORD_TYPE_TAPE)
    return SIGNATURE_NO_MATCH;
  return accept_header(fresh, &format_dump);
}

static void register_dump(format_stats *stats)
{
  register_signature(DUMP_MAGIC_OFFSET, dump_magic_old, sizeof(dump_magic_old), dump_header_check, stats);
  register_signature(DUMP_MAGIC_OFFSET, dump_magic_new, sizeof(dump_magic_new), dump_header_check, stats);
}
