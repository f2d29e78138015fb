/*
 * Carves Windows event logs by stepping from record to record, adding each record's length to the
 * calculated size until something that is not a record turns up. The walk itself is generic and
 * takes a function that judges a record's head and returns its length; the event log code supplies
 * that function and starts the walk behind the log header.
 */
#include <cstring>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_evt(format_stats *stats);

const format_descriptor format_evt = {
    .extension = "evt",
    .description = "Windows Event Log",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_evt,
};

static const unsigned char evt_magic[8] = {0x30, 0x00, 0x00, 0x00, 'L', 'f', 'L', 'e'};
static const unsigned char evt_record_mark[4] = {'L', 'f', 'L', 'e'};
// The end-of-file record of a log, marked by four repeated bytes.
static const unsigned char evt_eof_marks[4] = {0x11, 0x22, 0x33, 0x44};

int record_chain_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec,
                             record_chain_length record_length)
{
  uint64_t position = 0;
  for (;;) {
    // Ahead means the next head is not yet fully in this buffer, so the walk resumes from the same
    // size with the next block. Behind means it can no longer be read, which ends the file.
    const walk_place place = walk_locate(rec, buffer_size, RECORD_CHAIN_HEAD + 1, &position);
    if (place == WALK_AHEAD)
      return BLOCK_CONTINUE;
    if (place == WALK_BEHIND)
      return BLOCK_END;
    const uint32_t length = record_length(buffer + position);
    // A length shorter than the head marks the end of the chain. It also keeps the loop moving:
    // adding 0 would find the same record forever.
    if (length < RECORD_CHAIN_HEAD)
      return BLOCK_END;
    rec->calculated_file_size += length;
  }
}

static uint32_t evt_record_length(const unsigned char *head)
{
  // A record carries its mark after the four length bytes. The end-of-file record has four equal
  // bytes there for the first mark, so that one is accepted too.
  bool valid = memcmp(head + 4, evt_record_mark, sizeof(evt_record_mark)) == 0;
  for (unsigned char mark : evt_eof_marks)
    valid = valid || (head[4] == mark && head[5] == mark && head[6] == mark && head[7] == mark);
  // Returning 0 is how this function tells the walk that no record starts here.
  return valid ? read_le32(head, RECORD_CHAIN_HEAD, 0).value_or(0) : 0;
}

static int evt_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec)
{
  return record_chain_block_check(buffer, buffer_size, rec, evt_record_length);
}

static int evt_header_check(const unsigned char *block, unsigned int block_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  // The matched signature fixes this length at 0x30, so the walk starts at byte 48, just behind
  // the header.
  accept_sized_header(fresh, &format_evt, read_le32(block, block_size, 0).value_or(0));
  fresh->block_check = evt_block_check;
  return SIGNATURE_MATCH;
}

static void register_evt(format_stats *stats)
{
  register_signature(0, evt_magic, sizeof(evt_magic), evt_header_check, stats);
}
