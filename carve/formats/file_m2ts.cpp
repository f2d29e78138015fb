/*
 * Carves two kinds of transport stream, with packets of 192 or 188 bytes, each found by a
 * four-byte tag some way into the stream. A header check confirms the sync byte in three
 * successive packets, then sets the record up with one packet counted and a block check. As blocks
 * arrive, the shared walk moves calculated_file_size on by a packet at a time, so that field is
 * both the verified length and the place of the next packet.
 */
#include <cstring>

#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_m2ts(format_stats *stats);

const format_descriptor format_m2ts = {
    .extension = "m2ts",
    .description = "Blu-ray MPEG-2",
    .register_signatures = register_m2ts,
};

static const unsigned char m2ts_hdmv[4] = {'H', 'D', 'M', 'V'};
static const unsigned char m2t_tshv[4] = {'T', 'S', 'H', 'V'};

// Offset 215 is byte 23 of the second 192-byte packet, and 395 is byte 19 of the third 188-byte
// packet.
enum {
  TS_SYNC = 'G',
  M2TS_PACKET = 192,  // a 4-byte time stamp, then a transport packet
  M2TS_SYNC = 4,
  M2TS_HDMV = 215,
  M2TS_HDMV_AGAIN = 232,
  M2T_PACKET = 188,
  M2T_TSHV = 395,
};

static int m2ts_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec);
static int m2t_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec);

static int m2ts_header_check(const unsigned char *block, unsigned int size, unsigned int /*safe_header_only*/,
                             const file_recovery *current, file_recovery *fresh)
{
  // Three packets are 576 bytes, which covers the last sync byte read, at 388, and the second tag,
  // ending at 236.
  if (is_carving(current, &format_m2ts) || size < 3 * M2TS_PACKET)
    return SIGNATURE_NO_MATCH;
  if (block[M2TS_SYNC] != TS_SYNC || block[M2TS_SYNC + M2TS_PACKET] != TS_SYNC ||
      block[M2TS_SYNC + 2 * M2TS_PACKET] != TS_SYNC ||
      memcmp(block + M2TS_HDMV_AGAIN, m2ts_hdmv, sizeof(m2ts_hdmv)) != 0)
    return SIGNATURE_NO_MATCH;
  accept_header(fresh, &format_m2ts);
  fresh->min_filesize = M2TS_PACKET;
  fresh->calculated_file_size = M2TS_PACKET;
  fresh->block_check = m2ts_block_check;
  fresh->final_check = final_check_size;
  return SIGNATURE_MATCH;
}

static int m2t_header_check(const unsigned char *block, unsigned int size, unsigned int /*safe_header_only*/,
                            const file_recovery *current, file_recovery *fresh)
{
  // The packet the stream being carved expects next continues it.
  if (is_carving(current, &format_m2ts) && current->calculated_file_size == current->file_size)
    return SIGNATURE_NO_MATCH;
  if (size < 3 * M2T_PACKET || block[0] != TS_SYNC || block[M2T_PACKET] != TS_SYNC ||
      block[2 * M2T_PACKET] != TS_SYNC)
    return SIGNATURE_NO_MATCH;
  // The record is filled by hand here because its extension differs from the descriptor's; the
  // reset has to precede the fields set below.
  reset_file_recovery(fresh);
  fresh->extension = "m2t";
  fresh->min_filesize = M2T_PACKET;
  fresh->calculated_file_size = M2T_PACKET;
  fresh->block_check = m2t_block_check;
  fresh->final_check = final_check_size;
  return SIGNATURE_MATCH;
}

// Packet after packet while each begins with the sync byte, `sync` bytes in.
static int ts_packet_walk(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec,
                          uint64_t packet, uint64_t sync)
{
  uint64_t position = 0;
  for (;;) {
    // The walk needs the packet's bytes up to and including its sync byte, hence sync + 1; when
    // they lie ahead, it waits for a later block.
    const walk_place place = walk_locate(rec, buffer_size, sync + 1, &position);
    if (place == WALK_AHEAD)
      return BLOCK_CONTINUE;
    if (place == WALK_BEHIND || buffer[position + sync] != TS_SYNC)
      return BLOCK_END;
    // Only a packet whose sync byte was seen is counted. From 192, a sync byte at file offset 196
    // moves the total to 384; a wrong byte there ends the stream with the total still 192.
    rec->calculated_file_size += packet;
  }
}

static int m2ts_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec)
{
  return ts_packet_walk(buffer, buffer_size, rec, M2TS_PACKET, M2TS_SYNC);
}

static int m2t_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec)
{
  return ts_packet_walk(buffer, buffer_size, rec, M2T_PACKET, 0);
}

static void register_m2ts(format_stats *stats)
{
  register_signature(M2TS_HDMV, m2ts_hdmv, sizeof(m2ts_hdmv), m2ts_header_check, stats);
  register_signature(M2T_TSHV, m2t_tshv, sizeof(m2t_tshv), m2t_header_check, stats);
}
