/*
 * Recognises an RPM package by five bytes at its start and accepts it with a lower size limit;
 * nothing further in the header is read.
 */
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_rpm(format_stats *stats);

const format_descriptor format_rpm = {
    .extension = "rpm",
    .description = "RPM package",
    .register_signatures = register_rpm,
};

// The lead's magic and its major version 3.
static const unsigned char rpm_magic[5] = {0xED, 0xAB, 0xEE, 0xDB, 0x03};
enum { RPM_MIN_SIZE = 128 };

static int rpm_header_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  accept_header(fresh, &format_rpm);
  // Set after the accept call, so nothing that call writes to the record can undo it.
  fresh->min_filesize = RPM_MIN_SIZE;
  return SIGNATURE_MATCH;
}

static void register_rpm(format_stats *stats)
{
  register_signature(0, rpm_magic, sizeof(rpm_magic), rpm_header_check, stats);
}
