// FreeHand 5: the header gives a size the document is at least, and at most
// a few kilobytes short of.
#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_fh5(format_stats *stats);

const format_descriptor format_fh5 = {
    .extension = "fh5",
    .description = "Macromedia Freehand 5",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_fh5,
};

static const unsigned char fh5_magic[8] = {0x41, 0x47, 0x44, 0x31, 0xBE, 0xB8, 0xBB, 0xCE};

enum { FH5_SIZE_FIELD = 8, FH5_MIN_SIZE = 4096, FH5_SLACK = 4096 };

static void fh5_final_check(file_recovery *rec)
{
  // The declared size is a lower bound, so a shorter file is dropped by setting its size to 0 and
  // a longer one keeps at most the slack. With 10000 declared, 9999 bytes become 0, 12000 stay as
  // they are and 20000 are cut to 14096.
  if (rec->file_size < rec->calculated_file_size)
    rec->file_size = 0;
  else if (rec->file_size > rec->calculated_file_size + FH5_SLACK)
    rec->file_size = rec->calculated_file_size + FH5_SLACK;
}

static int fh5_header_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  accept_header(fresh, &format_fh5);
  fresh->min_filesize = FH5_MIN_SIZE;
  // A size field that cannot be read counts as 0; the final check then has no lower bound to
  // enforce and cuts the file to 4096 bytes.
  fresh->calculated_file_size = read_be32(block, read_size, FH5_SIZE_FIELD).value_or(0);
  fresh->declared_size = fresh->calculated_file_size;
  fresh->final_check = fh5_final_check;
  return SIGNATURE_MATCH;
}

static void register_fh5(format_stats *stats)
{
  register_signature(0, fh5_magic, sizeof(fh5_magic), fh5_header_check, stats);
}
