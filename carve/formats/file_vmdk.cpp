/*
 * Registers two four-byte magics at offset 0 and accepts a block on that match alone, with no
 * length taken from the header. The size limit in the descriptor is the one bound set here.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_vmdk(format_stats *stats);

// The limit 0x20000000000 is 2^41 bytes, or 2 TiB.
const format_descriptor format_vmdk = {
    .extension = "vmdk",
    .description = "VMWare",
    .max_filesize = 0x20000000000ULL,
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_vmdk,
};

// Sparse extents of the older (COWD) and the current (KDMV) layout.
static const unsigned char vmdk_cowd_magic[4] = {'C', 'O', 'W', 'D'};
static const unsigned char vmdk_kdmv_magic[4] = {'K', 'D', 'M', 'V'};

static int vmdk_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                             file_recovery *fresh)
{
  return accept_header(fresh, &format_vmdk);
}

static void register_vmdk(format_stats *stats)
{
  register_signature(0, vmdk_cowd_magic, sizeof(vmdk_cowd_magic), vmdk_header_check, stats);
  register_signature(0, vmdk_kdmv_magic, sizeof(vmdk_kdmv_magic), vmdk_header_check, stats);
}
