#include <cstring>

#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

const format_descriptor format_tar = {
    .extension = "tar",
    .description = "tar archive",
    .min_header_distance = 512,
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_tar,
    .content_follows = tar_continues,
};

static const unsigned char tar_posix_magic[6] = {'u', 's', 't', 'a', 'r', 0x00};
static const unsigned char tar_gnu_magic[8] = {'u', 's', 't', 'a', 'r', ' ', ' ', 0x00};
enum { TAR_MAGIC_OFFSET = 257, TAR_HEADER_SIZE = 512 };

const format_descriptor *get_tar_format(void)
{
  return &format_tar;
}

static bool has_tar_magic(const unsigned char *header)
{
  return memcmp(header + TAR_MAGIC_OFFSET, tar_posix_magic, sizeof(tar_posix_magic)) == 0 ||
         memcmp(header + TAR_MAGIC_OFFSET, tar_gnu_magic, sizeof(tar_gnu_magic)) == 0;
}

// An archive has no size of its own: it runs until another format's header
// is found in a block that does not follow a member header.
static int tar_signature_check(const unsigned char *, unsigned int read_size, unsigned int /*safe_header_only*/,
                               const file_recovery *current, file_recovery *fresh)
{
  // A member header inside the archive being carved does not start a new one.
  if (is_carving(current, &format_tar))
    return SIGNATURE_NO_MATCH;
  // The probe matched the magic already; only the whole header must be there.
  if (read_size < TAR_HEADER_SIZE)
    return SIGNATURE_NO_MATCH;
  return accept_header(fresh, &format_tar);
}

bool tar_continues(const file_recovery *, const unsigned char *previous_block, unsigned int block_size)
{
  if (block_size < TAR_HEADER_SIZE)
    return false;
  return has_tar_magic(previous_block + block_size - TAR_HEADER_SIZE);
}

void register_tar(format_stats *stats)
{
  register_signature(TAR_MAGIC_OFFSET, tar_posix_magic, sizeof(tar_posix_magic), tar_signature_check, stats);
  register_signature(TAR_MAGIC_OFFSET, tar_gnu_magic, sizeof(tar_gnu_magic), tar_signature_check, stats);
}
