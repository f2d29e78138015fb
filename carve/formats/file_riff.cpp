#include <cstring>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"
#include "carve/fragment_reader.h"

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

enum { RIFF_FIRST_CHUNK = 12, RIFF_CHUNK_HEAD = 8, RIFF_LIST_TYPE = 4 };
// Chunks walked at most: an hour of video at 60 frames a second is 216 000.
static const uint64_t RIFF_WALK_BUDGET = 4000000;

static bool riff_fourcc(const unsigned char *id)
{
  for (int i = 0; i < 4; i++) {
    if (id[i] < 0x20 || id[i] > 0x7E)
      return false;
  }
  return true;
}

// The file is a tree of chunks, each a four-character code and a size, odd
// sizes padded to even; a list holds chunks of its own after its type. The
// size its header gives keeps any header inside it from starting a file, so
// its bytes are only taken for the file's when its chunks lead through them
// to that size: a file whose clusters another file reused, or whose tail was
// written over, is not listed as a good one with the other file inside.
static void riff_final_check(file_recovery *rec)
{
  final_check_size(rec);
  fragment_reader *reader = rec->reader;
  if (rec->file_size == 0 || reader == nullptr)
    return;
  const uint64_t end = rec->file_size;
  uint64_t at = RIFF_FIRST_CHUNK;
  // The walk only goes forward: each chunk is reached from the last one read.
  uint64_t position = 0;
  const bool at_start = fragment_reader_seek(reader, 0, READER_SEEK_SET) == 1;
  for (uint64_t steps = 0; at + RIFF_CHUNK_HEAD <= end && steps < RIFF_WALK_BUDGET; steps++) {
    unsigned char head[RIFF_CHUNK_HEAD];
    if (!at_start || !reader_skip(reader, at - position) ||
        fragment_reader_read(reader, head, 1, sizeof(head)) != sizeof(head) || !riff_fourcc(head)) {
      rec->offset_error = at;
      rec->file_size = 0;
      return;
    }
    position = at + RIFF_CHUNK_HEAD;
    const uint32_t size = read_le32(head, sizeof(head), 4).value_or(0);
    const uint64_t chunk_end = at + RIFF_CHUNK_HEAD + size + (size & 1);
    // The last chunk's pad byte is sometimes left out.
    if (chunk_end > end + 1) {
      rec->offset_error = at;
      rec->file_size = 0;
      return;
    }
    if (memcmp(head, "LIST", 4) == 0 && size >= RIFF_LIST_TYPE)
      at += RIFF_CHUNK_HEAD + RIFF_LIST_TYPE;
    else
      at = chunk_end;
  }
}

// Named after its form type; an unknown form is taken for a video.
static int riff_header_check(const unsigned char *block, unsigned int size, unsigned int /*safe_header_only*/,
                             const file_recovery * /*current*/, file_recovery *fresh)
{
  if (!span_fits(size, RIFF_FORM, 4))
    return SIGNATURE_NO_MATCH;
  accept_sized_header(fresh, &format_riff, (uint64_t)read_le32(block, size, RIFF_SIZE).value_or(0) + RIFF_HEADER);
  fresh->extension = "avi";
  fresh->final_check = riff_final_check;
  for (const riff_form &form : riff_forms) {
    if (memcmp(block + RIFF_FORM, form.form, strlen(form.form)) == 0) {
      fresh->extension = form.extension;
      break;
    }
  }
  // Nuendo projects store their size big-endian.
  if (memcmp(block + RIFF_FORM, "NUND", 4) == 0) {
    fresh->calculated_file_size = (uint64_t)read_be32(block, size, RIFF_SIZE).value_or(0) + NUENDO_SIZE_EXTRA;
    fresh->declared_size = fresh->calculated_file_size;
    fresh->final_check = final_check_size;
  }
  return SIGNATURE_MATCH;
}

static void register_riff(format_stats *stats)
{
  register_signature(0, riff_magic, sizeof(riff_magic), riff_header_check, stats);
}
