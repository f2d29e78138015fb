/*
 * Recognises a Sisporto recording by either of two signatures, which share one check. The check
 * refuses an impossible date, takes the furthest end in the entry table as the file size, and
 * turns the recording date into the file's time.
 */
#include <cstring>
#include <ctime>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_sp3(format_stats *stats);

const format_descriptor format_sp3 = {
    .extension = "sp3",
    .description = "Sisporto SP3/SPM",
    .register_signatures = register_sp3,
};

static const unsigned char sp3_magic1[8] = {0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
static const unsigned char sp3_magic2[8] = {0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

enum {
  SP3_YEAR = 8,
  SP3_MONTH = 10,
  SP3_DAY = 11,
  SP3_HOUR = 12,
  SP3_MINUTE = 13,
  SP3_SECOND = 14,
  SP3_ENTRIES = 700,
  SP3_ENTRY_COUNT = 31,
  SP3_ENTRY_SIZE = 20,
  SP3_MIN_SIZE = 10240,
};

// The recording is at least its fixed header; its sections, located by the
// entry table, may run further.
static int sp3_header_check(const unsigned char *block, unsigned int block_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  // The table ends at 700 + 31 * 20 = 1320 bytes. This test also covers the date bytes, which are
  // indexed directly below.
  if (!span_fits(block_size, 0, SP3_ENTRIES + SP3_ENTRY_COUNT * SP3_ENTRY_SIZE))
    return SIGNATURE_NO_MATCH;
  const unsigned int year = read_le16(block, block_size, SP3_YEAR).value_or(0);
  if (year < 1961 || year > 2099 || block[SP3_MONTH] < 1 || block[SP3_MONTH] > 12 || block[SP3_DAY] < 1 ||
      block[SP3_DAY] > 31)
    return SIGNATURE_NO_MATCH;
  uint64_t size = SP3_MIN_SIZE;
  for (unsigned int i = 0; i < SP3_ENTRY_COUNT; i++) {
    const uint64_t offset = read_le32(block, block_size, SP3_ENTRIES + i * SP3_ENTRY_SIZE).value_or(0);
    const uint64_t length = read_le32(block, block_size, SP3_ENTRIES + i * SP3_ENTRY_SIZE + 4).value_or(0);
    // An unused entry is all zero and must be skipped, since 0 + 0 - 1 would wrap to a huge
    // unsigned size. An entry with offset 20001 and length 500 ends at 20500, which replaces the
    // initial 10240.
    if ((offset != 0 || length != 0) && offset + length - 1 > size)
      size = offset + length - 1;
  }
  accept_sized_header(fresh, &format_sp3, size);
  fresh->min_filesize = SP3_MIN_SIZE;
  struct tm local;
  memset(&local, 0, sizeof(local));
  // struct tm counts years from 1900 and months from 0, so March 2005 becomes 105 and 2.
  local.tm_year = (int)year - 1900;
  local.tm_mon = block[SP3_MONTH] - 1;
  local.tm_mday = block[SP3_DAY];
  local.tm_hour = block[SP3_HOUR];
  local.tm_min = block[SP3_MINUTE];
  local.tm_sec = block[SP3_SECOND];
  // A negative value leaves it to the C library to decide whether daylight saving time applied.
  local.tm_isdst = -1;
  fresh->time = make_time(&local);
  return SIGNATURE_MATCH;
}

static void register_sp3(format_stats *stats)
{
  register_signature(0, sp3_magic1, sizeof(sp3_magic1), sp3_header_check, stats);
  register_signature(0, sp3_magic2, sizeof(sp3_magic2), sp3_header_check, stats);
}
