// PKCS#12 containers: an outer DER sequence with a two-byte length, version 3,
// then the authenticated-safe content of type "data". Only the framing is
// looked at; the protected contents are never interpreted.
#include <cstring>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_pfx(format_stats *stats);

const format_descriptor format_pfx = {
    .extension = "pfx",
    .description = "PKCS#12 keys",
    .register_signatures = register_pfx,
};

// The object identifier 1.2.840.113549.1.7.1 (PKCS#7 data).
static const unsigned char pfx_data_oid[11] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
static const unsigned char pfx_sequence[2] = {0x30, 0x82};
static const unsigned char pfx_version[5] = {0x02, 0x01, 0x03, 0x30, 0x82};

enum { PFX_OID_OFFSET = 11, PFX_LENGTH_OFFSET = 2, PFX_VERSION_OFFSET = 4, PFX_OUTER_HEAD = 4 };

static int pfx_header_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  if (!span_fits(read_size, 0, PFX_OID_OFFSET) || memcmp(block, pfx_sequence, sizeof(pfx_sequence)) != 0 ||
      memcmp(block + PFX_VERSION_OFFSET, pfx_version, sizeof(pfx_version)) != 0)
    return SIGNATURE_NO_MATCH;
  return accept_sized_header(fresh, &format_pfx, read_be16(block, read_size, PFX_LENGTH_OFFSET).value_or(0) + PFX_OUTER_HEAD);
}

static void register_pfx(format_stats *stats)
{
  register_signature(PFX_OID_OFFSET, pfx_data_oid, sizeof(pfx_data_oid), pfx_header_check, stats);
}
