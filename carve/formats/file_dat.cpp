/*
 * Recognises two unrelated kinds of file that share one extension, each by its own signature at
 * offset 0. The account check accepts on the signature alone, while the history check also takes a
 * declared size and a minimum size into the recovery record.
 */
#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_dat(format_stats *stats);

const format_descriptor format_dat = {
    .extension = "dat",
    .description = "IE History, Glavna Knjiga account data",
    .max_filesize = 0x200000ULL,
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_dat,
};

static const unsigned char dat_account_magic[8] = {'0', '~', 0, 0, 0, 0, 0, 0};
// The closing zero is one of the 28 bytes compared, so a longer version text such as "5.25" does
// not match.
static const unsigned char dat_history_magic[28] = {'C', 'l', 'i', 'e', 'n', 't', ' ', 'U', 'r', 'l', 'C', 'a', 'c', 'h', 
                                                    'e', ' ', 'M', 'M', 'F', ' ', 'V', 'e', 'r', ' ', '5', '.', '2', 0x00};

// The minimum of 32 is the 28-byte signature plus the 4-byte size field behind it.
enum { DAT_HISTORY_SIZE_FIELD = 28, DAT_HISTORY_MIN_SIZE = 32 };

static int dat_account_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                                    file_recovery *fresh)
{
  return accept_header(fresh, &format_dat);
}

// A history index gives its own size right after the signature.
static int dat_history_header_check(const unsigned char *block, unsigned int block_size, unsigned int,
                                    const file_recovery *, file_recovery *fresh)
{
  // A block too short to hold the field counts as a declared size of 0.
  accept_sized_header(fresh, &format_dat, read_le32(block, block_size, DAT_HISTORY_SIZE_FIELD).value_or(0));
  fresh->min_filesize = DAT_HISTORY_MIN_SIZE;
  return SIGNATURE_MATCH;
}

static void register_dat(format_stats *stats)
{
  register_signature(0, dat_account_magic, sizeof(dat_account_magic), dat_account_header_check, stats);
  register_signature(0, dat_history_magic, sizeof(dat_history_magic), dat_history_header_check, stats);
}
