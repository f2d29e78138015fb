/*
 * Recognises a MIDI file by "MThd" and takes any such block. The header check installs a final
 * check, which looks for the end of the file from the back.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"
#include "carve/fragment_reader.h"

static void register_mid(format_stats *stats);

// The size cap of 0x3200000 bytes is 50 MiB.
const format_descriptor format_mid = {
    .extension = "mid",
    .description = "MIDI Musical Instrument Digital Interface",
    .max_filesize = 0x3200000ULL,
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_mid,
};

static const unsigned char mid_magic[4] = {'M', 'T', 'h', 'd'};
// The end-of-track meta event closes every track chunk.
static const unsigned char mid_end_of_track[3] = {0xFF, 0x2F, 0x00};

enum { MID_MIN_SIZE = 21 };

static void mid_final_check(file_recovery *rec)
{
  // With several tracks the marker occurs several times; searching from the back avoids cutting
  // the file after its first track.
  search_footer_backward(rec, mid_end_of_track, sizeof(mid_end_of_track));
}

static int mid_header_check(const unsigned char * /*block*/, unsigned int /*size*/, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  accept_header(fresh, &format_mid);
  fresh->min_filesize = MID_MIN_SIZE;
  fresh->final_check = mid_final_check;
  return SIGNATURE_MATCH;
}

static void register_mid(format_stats *stats)
{
  register_signature(0, mid_magic, sizeof(mid_magic), mid_header_check, stats);
}
