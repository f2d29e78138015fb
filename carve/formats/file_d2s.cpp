// Diablo II character saves: the header gives the file's length and, at 20,
// the character's name, after which a written file can be renamed.
#include <cstdio>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_d2s(format_stats *stats);

const format_descriptor format_d2s = {
    .extension = "d2s",
    .description = "Diablo II",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_d2s,
};

static const unsigned char d2s_magic[8] = {0x55, 0xAA, 0x55, 0xAA, 0x60, 0x00, 0x00, 0x00};

enum { D2S_LENGTH_OFFSET = 8, D2S_NAME_OFFSET = 20, D2S_RENAME_READ = 512 };

static void d2s_rename_hook(const char *filename)
{
  FILE *file = fopen(filename, "rb");
  if (file == nullptr)
    return;
  unsigned char header[D2S_RENAME_READ];
  const size_t got = fread(header, 1, sizeof(header), file);
  fclose(file);
  if (got <= D2S_NAME_OFFSET)
    return;
  rename_from_embedded_name(filename, header, (unsigned int)got, D2S_NAME_OFFSET);
}

// The length field is signed; a negative one can never be reached, so the
// header is refused at once rather than the following data carved and dropped.
static int d2s_header_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  const int32_t length = (int32_t)read_le32(block, read_size, D2S_LENGTH_OFFSET).value_or(0);
  if (length < 0)
    return SIGNATURE_NO_MATCH;
  accept_sized_header(fresh, &format_d2s, (uint64_t)length);
  fresh->rename_hook = d2s_rename_hook;
  return SIGNATURE_MATCH;
}

static void register_d2s(format_stats *stats)
{
  register_signature(0, d2s_magic, sizeof(d2s_magic), d2s_header_check, stats);
}
