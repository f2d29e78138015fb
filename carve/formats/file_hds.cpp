/*
 * Accepts a disk image on a 20-byte signature, 16 characters of text followed by the version as a
 * little-endian 2.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_hds(format_stats *stats);

const format_descriptor format_hds = {
    .extension = "hds",
    .description = "Parallels disk image",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_hds,
};

// The signature of a version 2 image.
static const unsigned char hds_magic[20] = {'W', 'i', 't', 'h', 'o', 'u', 't', 'F', 'r', 'e', 'e', 'S', 'p', 'a',
                                            'c', 'e', 0x02, 0x00, 0x00, 0x00};

static int hds_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  // Since the version is part of the signature, an image with another number never gets here; no
  // size is set.
  return accept_header(fresh, &format_hds);
}

static void register_hds(format_stats *stats)
{
  register_signature(0, hds_magic, sizeof(hds_magic), hds_header_check, stats);
}
