// Compiled Python of the 1.5 to 2.5 interpreters: a magic number per
// interpreter version, then the source file's modification time.
#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_pyc(format_stats *stats);

const format_descriptor format_pyc = {
    .extension = "pyc",
    .description = "Python Compiled Script",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_pyc,
};

enum { PYC_MAGIC_SIZE = 4, PYC_TIME_OFFSET = 4 };

// Each row becomes a signature of its own. The check does not look at which one matched, so a new
// interpreter version needs only a new row.
static const unsigned char pyc_magics[][PYC_MAGIC_SIZE] = {
    {0x99, 0x4E, 0x0D, 0x0A}, {0x87, 0xC6, 0x0D, 0x0A}, {0x2A, 0xEB, 0x0D, 0x0A}, {0x2D, 0xED, 0x0D, 0x0A},
    {0x3B, 0xF2, 0x0D, 0x0A}, {0x6D, 0xF2, 0x0D, 0x0A}, {0xB3, 0xF2, 0x0D, 0x0A},
};

static int pyc_header_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  accept_header(fresh, &format_pyc);
  // Little-endian: bytes 4 to 7 holding 00 00 00 40 give 0x40000000. A block shorter than eight
  // bytes gives 0.
  fresh->time = read_le32(block, read_size, PYC_TIME_OFFSET).value_or(0);
  return SIGNATURE_MATCH;
}

static void register_pyc(format_stats *stats)
{
  // The loop variable is a pointer, so sizeof(magic) would give the pointer's size; the row length
  // has to be passed by name.
  for (const unsigned char *magic : pyc_magics)
    register_signature(0, magic, PYC_MAGIC_SIZE, pyc_header_check, stats);
}
