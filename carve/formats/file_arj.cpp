/*
 * Recognises ARJ archives by a two-byte magic backed by several tests on the main header. The
 * length then comes by one of two paths: from the header when a flag says it is there, or else
 * from a backward search for the end-of-archive mark once carving is over.
 */
#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"
#include "carve/fragment_reader.h"

static void register_arj(format_stats *stats);

const format_descriptor format_arj = {
    .extension = "arj",
    .description = "ARJ archive",
    .max_filesize = 0x7FFFFFFFULL,
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_arj,
};

static const unsigned char arj_magic[2] = {0x60, 0xEA};
// A header of size 0 ends the archive.
static const unsigned char arj_end_of_archive[4] = {0x60, 0xEA, 0x00, 0x00};
enum {
  ARJ_HEADER_SIZE_OFFSET = 2,
  ARJ_MAX_HEADER_SIZE = 2600,
  ARJ_VERSION_OFFSET = 5,
  ARJ_VERSION_NEEDED_OFFSET = 6,
  ARJ_FLAGS_OFFSET = 8,
  ARJ_FILE_TYPE_OFFSET = 10,
  ARJ_SIZE_OFFSET = 20,
  ARJ_FLAG_GARBLED = 0x01,
  ARJ_FLAG_SIZE_KNOWN = 0x40,
  ARJ_MAIN_HEADER = 2,
};

static void arj_final_check(file_recovery *rec)
{
  // The size the search leaves stands as it is; nothing is added after the mark.
  search_footer_backward(rec, arj_end_of_archive, sizeof(arj_end_of_archive));
}

static int arj_header_check(const unsigned char *block, unsigned int read_size, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  // The length test must come first, because the later tests index the block directly: 24 bytes
  // are refused, 25 pass. A header size of 2600 is accepted and 2601 is not.
  if (read_size <= ARJ_SIZE_OFFSET + 4 || read_le16(block, read_size, ARJ_HEADER_SIZE_OFFSET).value_or(0) > ARJ_MAX_HEADER_SIZE ||
      block[ARJ_VERSION_NEEDED_OFFSET] > block[ARJ_VERSION_OFFSET] || (block[ARJ_FLAGS_OFFSET] & ARJ_FLAG_GARBLED) != 0 ||
      block[ARJ_FILE_TYPE_OFFSET] != ARJ_MAIN_HEADER)
    return SIGNATURE_NO_MATCH;
  // With the flag set the little-endian size at 20 is used and no final check is installed.
  if ((block[ARJ_FLAGS_OFFSET] & ARJ_FLAG_SIZE_KNOWN) != 0)
    return accept_sized_header(fresh, &format_arj, read_le32(block, read_size, ARJ_SIZE_OFFSET).value_or(0));
  accept_header(fresh, &format_arj);
  fresh->final_check = arj_final_check;
  return SIGNATURE_MATCH;
}

static void register_arj(format_stats *stats)
{
  register_signature(0, arj_magic, sizeof(arj_magic), arj_header_check, stats);
}
