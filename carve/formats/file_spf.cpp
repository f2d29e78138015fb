/*
 * Recognises a ShadowProtect image by its first bytes and finds its length after carving, because
 * the end is known only from a closing sector. The final check rereads the carved data from the
 * start, one sector after another, and cuts the file after the first sector that looks like the
 * end.
 */
#include <cstdlib>

#include "base/alloc.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"
#include "carve/fragment_reader.h"

static void register_spf(format_stats *stats);

const format_descriptor format_spf = {
    .extension = "spf",
    .description = "ShadowProtect",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_spf,
};

static const unsigned char spf_magic[12] = {'S', 'P', 'F', 'I', 0x00, 0x02, 0x00, 0x00, 'A', 0x00, 0x00, 0x00};
enum { SPF_SECTOR = 512, SPF_READ = 16384, SPF_END_MARK = 8 };

// The image's last sector holds a non-zero mark in its first 8 bytes and
// nothing else.
static bool spf_is_end_sector(const unsigned char *sector)
{
  // The tail is tested first: a sector with data after byte 8 is ordinary content. An all-zero
  // sector passes this loop but fails the next, so blank areas do not end the image.
  for (unsigned int i = SPF_END_MARK; i < SPF_SECTOR; i++)
    if (sector[i] != 0)
      return false;
  for (unsigned int i = 0; i < SPF_END_MARK; i++)
    if (sector[i] != 0)
      return true;
  return false;
}

static void spf_final_check(file_recovery *rec)
{
  if (rec->reader == nullptr || fragment_reader_seek(rec->reader, 0, READER_SEEK_SET) == -1)
    return;
  unsigned char *buffer = (unsigned char *)checked_malloc(SPF_READ);
  // From here the size is rebuilt from the sectors read, and a failed allocation leaves it at 0.
  rec->file_size = 0;
  if (buffer == nullptr)
    return;
  bool ended = false;
  while (!ended) {
    const uint64_t got = fragment_reader_read(rec->reader, buffer, 1, SPF_READ);
    if (got < SPF_SECTOR)
      break;
    for (uint64_t sector = 0; sector + SPF_SECTOR <= got && !ended; sector += SPF_SECTOR) {
      // Counted before the test so that the end sector is part of the file: an end mark in the
      // third sector gives 1536 bytes.
      rec->file_size += SPF_SECTOR;
      ended = spf_is_end_sector(buffer + sector);
    }
  }
  free(buffer);
  // Data that ran out before an end sector is an incomplete image, and its size goes back to 0.
  if (!ended)
    rec->file_size = 0;
}

static int spf_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  accept_header(fresh, &format_spf);
  fresh->final_check = spf_final_check;
  return SIGNATURE_MATCH;
}

static void register_spf(format_stats *stats)
{
  register_signature(0, spf_magic, sizeof(spf_magic), spf_header_check, stats);
}
