/*
 * Recognises an archive by its seven-byte marker and finds its end only after carving, by
 * searching backward for the end-of-archive block.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"
#include "carve/fragment_reader.h"

static void register_rar(format_stats *stats);

const format_descriptor format_rar = {
    .extension = "rar",
    .description = "Rar archive",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_rar,
};

static const unsigned char rar_magic[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
// The end-of-archive block of a RAR 1.5-4 archive: its CRC, type 0x7B, flags and size.
static const unsigned char rar_end_block[7] = {0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00};

static void rar_final_check(file_recovery *rec)
{
  // Searching from the back finds the last end block, so an archive stored uncompressed inside
  // this one does not cut it short.
  search_footer_backward(rec, rar_end_block, sizeof(rar_end_block));
}

static int rar_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  accept_header(fresh, &format_rar);
  fresh->min_filesize = 70;
  fresh->final_check = rar_final_check;
  return SIGNATURE_MATCH;
}

static void register_rar(format_stats *stats)
{
  register_signature(0, rar_magic, sizeof(rar_magic), rar_header_check, stats);
}
