/*
 * Carves a file made of consecutive records, each opening with 'L', 'J', a kind byte, a zero and a
 * big-endian length. The header check takes the first record's length as the starting size, and
 * the block check hands the length reader to the shared record-chain walk.
 */
#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_ab(format_stats *stats);

const format_descriptor format_ab = {
    .extension = "ab",
    .description = "MAC Address Book",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_ab,
};

static const unsigned char ab_magic[2] = {'L', 'J'};

enum { AB_LENGTH_FIELD = 4, AB_KIND = 2, AB_KIND_A = 0x1A, AB_KIND_B = 0x0A };

static uint32_t ab_record_length(const unsigned char *head)
{
  // The kind byte is tested only in the file's first record; here 0 means that no record starts at
  // this place.
  if (head[0] != 'L' || head[1] != 'J' || head[3] != 0)
    return 0;
  return read_be32(head, RECORD_CHAIN_HEAD, AB_LENGTH_FIELD).value_or(0);
}

static int ab_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec)
{
  return record_chain_block_check(buffer, buffer_size, rec, ab_record_length);
}

static int ab_header_check(const unsigned char *block, unsigned int block_size, unsigned int, const file_recovery *,
                           file_recovery *fresh)
{
  if (block_size < RECORD_CHAIN_HEAD || (block[AB_KIND] != AB_KIND_A && block[AB_KIND] != AB_KIND_B) || block[3] != 0)
    return SIGNATURE_NO_MATCH;
  accept_sized_header(fresh, &format_ab, read_be32(block, block_size, AB_LENGTH_FIELD).value_or(0));
  // This replaces the size block check just set by accept_sized_header; the size final check
  // stays.
  fresh->block_check = ab_block_check;
  return SIGNATURE_MATCH;
}

static void register_ab(format_stats *stats)
{
  register_signature(0, ab_magic, sizeof(ab_magic), ab_header_check, stats);
}
