#include <cstring>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_riff(format_stats *stats);

const format_descriptor format_riff = {
    .extension = "riff",
    .description = "RIFF audio/video: wav, cdr, avi",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_riff,
};

static const unsigned char riff_magic[4] = {'R', 'I', 'F', 'F'};

enum { RIFF_SIZE = 4, RIFF_FORM = 8, RIFF_HEADER = 8, NUENDO_SIZE_EXTRA = 12 };

struct riff_form {
  const char *form;  // compared over its own length
  const char *extension;
};

static const riff_form riff_forms[] = {
    {"AVI ", "avi"}, {"CDDA", "cda"}, {"CDR", "cdr"}, {"NUND", "cpr"}, {"RMP3", "wav"}, {"WAVE", "wav"},
};

// Named after its form type; an unknown form is taken for a video.
static int riff_header_check(const unsigned char *block, unsigned int size, unsigned int /*safe_header_only*/,
                             const file_recovery * /*current*/, file_recovery *fresh)
{
  if (!span_fits(size, RIFF_FORM, 4))
    return SIGNATURE_NO_MATCH;
  accept_sized_header(fresh, &format_riff, (uint64_t)read_le32(block, size, RIFF_SIZE) + RIFF_HEADER);
  fresh->extension = "avi";
  for (const riff_form &form : riff_forms) {
    if (memcmp(block + RIFF_FORM, form.form, strlen(form.form)) == 0) {
      fresh->extension = form.extension;
      break;
    }
  }
  // Nuendo projects store their size big-endian.
  if (memcmp(block + RIFF_FORM, "NUND", 4) == 0) {
    fresh->calculated_file_size = (uint64_t)read_be32(block, size, RIFF_SIZE) + NUENDO_SIZE_EXTRA;
    fresh->declared_size = fresh->calculated_file_size;
  }
  return SIGNATURE_MATCH;
}

static void register_riff(format_stats *stats)
{
  register_signature(0, riff_magic, sizeof(riff_magic), riff_header_check, stats);
}
