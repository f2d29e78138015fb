/*
 * Registers one signature for each object keyword and sends them all to the same check, which
 * searches the whole block for a version tag before it accepts the file.
 */
#include <cstring>

#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_fob(format_stats *stats);

const format_descriptor format_fob = {
    .extension = "fob",
    .description = "Microsoft Dynamics NAV (MS Navision)",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_fob,
};

static const char *const fob_keywords[] = {"Codeunit ", "Dataport ", "Form ", "MenuSuite ", "Report ", "Table ", "XMLport "};
static const char fob_navnl[] = "NAVNL";
static const char fob_navw[] = "NAVW";

// The object keywords start many text files; only an export naming its
// application version is taken.
static int fob_header_check(const unsigned char *block, unsigned int block_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  // Either tag is enough, anywhere in the block; the length leaves out the terminating zero, which
  // the text would not contain.
  if (find_bytes(block, block_size, fob_navnl, sizeof(fob_navnl) - 1) == nullptr &&
      find_bytes(block, block_size, fob_navw, sizeof(fob_navw) - 1) == nullptr)
    return SIGNATURE_NO_MATCH;
  return accept_header(fresh, &format_fob);
}

static void register_fob(format_stats *stats)
{
  // The blank that ends each keyword is part of the signature, so "Form " does not match
  // "Formula".
  for (const char *keyword : fob_keywords)
    register_signature(0, keyword, (uint32_t)strlen(keyword), fob_header_check, stats);
}
