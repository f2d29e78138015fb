/*
 * Accepts a dictation recording on its signature and dates it from digits in its header. The date
 * reader is not static because the ds2 check calls it as well.
 */
#include <cstring>
#include <ctime>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_dss(format_stats *stats);

const format_descriptor format_dss = {
    .extension = "dss",
    .description = "Digital Speech Standard",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_dss,
};

static const unsigned char dss_magic[4] = {0x02, 'd', 's', 's'};

enum { DSS_MIN_SIZE = 898, DICTATION_TIME = 38 };

// Reads twelve digits at offset 38, two each for year, month, day, hour, minute and second:
// "240315093000" is 15 March 2024, 09:30:00. A block that ends before them gives 0.
int64_t dictation_time(const unsigned char *block, unsigned int size)
{
  if (!span_fits(size, DICTATION_TIME, 12))
    return 0;
  const unsigned char *text = block + DICTATION_TIME;
  struct tm local;
  memset(&local, 0, sizeof(local));
  const int year = ascii_digits(text, 2);
  // tm_year counts from 1900, so 24 becomes 124 (2024), while 80 to 99 stay in the 1900s.
  local.tm_year = year < 80 ? year + 100 : year;
  local.tm_mon = ascii_digits(text + 2, 2) - 1;
  local.tm_mday = ascii_digits(text + 4, 2);
  local.tm_hour = ascii_digits(text + 6, 2);
  local.tm_min = ascii_digits(text + 8, 2);
  local.tm_sec = ascii_digits(text + 10, 2);
  // A negative value means that it is not known whether daylight saving time applies.
  local.tm_isdst = -1;
  return make_time(&local);
}

static int dss_header_check(const unsigned char *block, unsigned int size, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  accept_header(fresh, &format_dss);
  fresh->min_filesize = DSS_MIN_SIZE;
  fresh->time = dictation_time(block, size);
  return SIGNATURE_MATCH;
}

static void register_dss(format_stats *stats)
{
  register_signature(0, dss_magic, sizeof(dss_magic), dss_header_check, stats);
}
