#include <cstdio>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_gz(format_stats *stats);

const format_descriptor format_gz = {
    .extension = "gz",
    .description = "gzip compressed data",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_gz,
};

static const unsigned char gz_magic[3] = {0x1F, 0x8B, 0x08};
enum {
  GZ_FLAGS_OFFSET = 3,
  GZ_TIME_OFFSET = 4,
  GZ_FIXED_HEADER = 10,
  GZ_RESERVED_FLAGS = 0xE0,
  GZ_FLAG_EXTRA = 0x04,
  GZ_FLAG_NAME = 0x08,
  GZ_MIN_SIZE = 22,
  GZ_RENAME_READ = 512,
};

// Renames a written file after the original name its header keeps.
static void gz_rename_hook(const char *filename)
{
  FILE *file = fopen(filename, "rb");
  if (file == nullptr)
    return;
  unsigned char header[GZ_RENAME_READ];
  const size_t got = fread(header, 1, sizeof(header), file);
  fclose(file);
  if (got < GZ_FIXED_HEADER || header[0] != gz_magic[0] || header[1] != gz_magic[1] || header[2] != gz_magic[2])
    return;
  const unsigned char flags = header[GZ_FLAGS_OFFSET];
  if ((flags & GZ_RESERVED_FLAGS) != 0 || (flags & GZ_FLAG_NAME) == 0)
    return;
  unsigned int name = GZ_FIXED_HEADER;
  if ((flags & GZ_FLAG_EXTRA) != 0)
    name = GZ_FIXED_HEADER + 2 + read_le16(header, got, GZ_FIXED_HEADER);
  rename_from_embedded_name(filename, header, (unsigned int)got, name);
}

static int gz_header_check(const unsigned char *block, unsigned int read_size, unsigned int /*safe_header_only*/,
                           const file_recovery * /*current*/, file_recovery *fresh)
{
  if (read_size < GZ_FIXED_HEADER || (block[GZ_FLAGS_OFFSET] & GZ_RESERVED_FLAGS) != 0)
    return SIGNATURE_NO_MATCH;
  accept_header(fresh, &format_gz);
  fresh->min_filesize = GZ_MIN_SIZE;
  fresh->time = (int32_t)read_le32(block, read_size, GZ_TIME_OFFSET);
  fresh->rename_hook = gz_rename_hook;
  return SIGNATURE_MATCH;
}

static void register_gz(format_stats *stats)
{
  register_signature(0, gz_magic, sizeof(gz_magic), gz_header_check, stats);
}
