/*
 * Recognises ACE archives and finds their end by walking the block chain. The header check accepts
 * a main header and installs the final check, which starts at the first byte and, block by block,
 * reads the head, verifies the header CRC and steps over attached data. The size grows only once a
 * block has passed, so a broken chain keeps the blocks before the break.
 */
#include <cstdlib>

#include "base/alloc.h"
#include "base/byte_read.h"
#include "base/crc32.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"
#include "carve/fragment_reader.h"

static void register_ace(format_stats *stats);

const format_descriptor format_ace = {
    .extension = "ace",
    .description = "ACE archive",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_ace,
};

static const unsigned char ace_magic[7] = {'*', '*', 'A', 'C', 'E', '*', '*'};
enum {
  ACE_MAGIC_OFFSET = 7,
  ACE_TYPE_OFFSET = 4,
  ACE_MIN_SIZE = 30,
  // CRC (2), header size (2): the header proper starts at its type byte.
  ACE_BLOCK_PREFIX = 4,
  ACE_BLOCK_HEAD = 11,
  ACE_MIN_HEADER_SIZE = 3,
  ACE_CRC_CHUNK = 4096,
  ACE_FLAG_ADDSIZE = 0x0001,
};

static bool ace_block_type_known(unsigned char type)
{
  return type == 0 || type == 1 || type == 2 || type == 5;
}

// Answers whether `length` bytes from the reader's position have the stored
// 16-bit header CRC.
static bool ace_header_crc_matches(fragment_reader *reader, unsigned char *buffer, uint32_t length, uint16_t stored)
{
  uint32_t crc = 0xFFFFFFFF;
  while (length > 0) {
    // A header can be up to 65535 bytes, more than the buffer, so it is summed in parts: 10000
    // bytes go as 4096, 4096 and 1808.
    const uint32_t part = length < (uint32_t)ACE_CRC_CHUNK ? length : (uint32_t)ACE_CRC_CHUNK;
    if (fragment_reader_read(reader, buffer, 1, part) != part)
      return false;
    crc = crc32_update(buffer, part, crc);
    length -= part;
  }
  return (crc & 0xFFFF) == stored;
}

// The archive ends after the last block whose header CRC holds and whose data
// lies inside the carved bytes; anything after it is cut off.
static void ace_final_check(file_recovery *rec)
{
  fragment_reader *reader = rec->reader;
  // Zeroed first, so that each early return leaves an empty size.
  rec->file_size = 0;
  rec->offset_error = 0;
  if (reader == nullptr || fragment_reader_seek(reader, 0, READER_SEEK_SET) == -1)
    return;
  unsigned char *buffer = (unsigned char *)checked_malloc(ACE_CRC_CHUNK);
  if (buffer == nullptr)
    return;
  uint64_t size = 0;
  while (!fragment_reader_eof(reader)) {
    unsigned char head[ACE_BLOCK_HEAD];
    if (fragment_reader_read(reader, head, 1, sizeof(head)) != sizeof(head))
      break;
    // Goes back 11 - 4 = 7 bytes, to the type byte, where the CRC's range begins.
    if (fragment_reader_seek(reader, -(int32_t)(ACE_BLOCK_HEAD - ACE_BLOCK_PREFIX), READER_SEEK_CUR) != 1)
      break;
    const uint16_t stored_crc = read_le16(head, sizeof(head), 0).value_or(0);
    const uint16_t header_size = read_le16(head, sizeof(head), 2).value_or(0);
    const uint16_t flags = read_le16(head, sizeof(head), 5).value_or(0);
    const uint32_t additional_size = read_le32(head, sizeof(head), 7).value_or(0);
    if (!ace_block_type_known(head[ACE_BLOCK_PREFIX]) || header_size < ACE_MIN_HEADER_SIZE)
      break;
    if (!ace_header_crc_matches(reader, buffer, header_size, stored_crc))
      break;
    // The stored header size leaves out the 4-byte prefix: a first block with header size 49 ends
    // at 53.
    uint64_t block_end = size + header_size + ACE_BLOCK_PREFIX;
    // Without this flag the four bytes read as additional size belong to something else and are
    // ignored. The reader then already stands at the block's end, after the CRC pass.
    if ((flags & ACE_FLAG_ADDSIZE) != 0) {
      block_end += additional_size;
      // The block's data must lie inside the carved bytes for the block to count.
      if (fragment_reader_seek(reader, 0, READER_SEEK_SET) == -1 || !reader_skip(reader, block_end))
        break;
    }
    size = block_end;
  }
  free(buffer);
  rec->file_size = size;
}

static int ace_header_check(const unsigned char *block, unsigned int read_size, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  // The type byte lies before the magic, and only type 0 may open an archive.
  if (read_size <= ACE_TYPE_OFFSET || block[ACE_TYPE_OFFSET] != 0)
    return SIGNATURE_NO_MATCH;
  accept_header(fresh, &format_ace);
  fresh->min_filesize = ACE_MIN_SIZE;
  fresh->final_check = ace_final_check;
  return SIGNATURE_MATCH;
}

static void register_ace(format_stats *stats)
{
  register_signature(ACE_MAGIC_OFFSET, ace_magic, sizeof(ace_magic), ace_header_check, stats);
}
