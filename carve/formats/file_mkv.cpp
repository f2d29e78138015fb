#include <cstring>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_mkv(format_stats *stats);

const format_descriptor format_mkv = {
    .extension = "mkv",
    .description = "Matroska",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_mkv,
};

static const unsigned char mkv_ebml[4] = {0x1A, 0x45, 0xDF, 0xA3};
static const unsigned char mkv_segment[4] = {0x18, 0x53, 0x80, 0x67};
static const unsigned char mkv_doc_type[2] = {0x42, 0x82};

enum { MKV_MAX_ID = 4 };

// An EBML variable-length number at `*at`: its length is told by the first
// byte's leading zeros. Answers false when it does not lie in the block;
// `unknown` is set when every value bit is 1 (a size not written).
static bool read_vint(const unsigned char *block, uint64_t size, uint64_t *at, uint64_t *value, bool *unknown)
{
  if (*at >= size || block[*at] == 0)
    return false;
  unsigned int length = 1;
  while ((block[*at] & (0x80 >> (length - 1))) == 0)
    length++;
  if (!span_fits(size, *at, length))
    return false;
  uint64_t v = block[*at] & (0xFF >> length);
  bool all_ones = v == (0xFFu >> length);
  for (unsigned int i = 1; i < length; i++) {
    v = v << 8 | block[*at + i];
    all_ones = all_ones && block[*at + i] == 0xFF;
  }
  *at += length;
  *value = v;
  if (unknown != nullptr)
    *unknown = all_ones;
  return true;
}

// An element ID keeps its length marker; only its length matters here.
static bool skip_id(const unsigned char *block, uint64_t size, uint64_t *at)
{
  if (*at >= size || block[*at] < 0x10)
    return false;
  unsigned int length = 1;
  while ((block[*at] & (0x80 >> (length - 1))) == 0)
    length++;
  if (length > MKV_MAX_ID || !span_fits(size, *at, length))
    return false;
  *at += length;
  return true;
}

// The document type of the EBML header that ends at `end`, wherever it sits
// among the header's elements; null when it is neither kind.
static const char *doc_type(const unsigned char *block, uint64_t end)
{
  uint64_t at = sizeof(mkv_ebml);
  uint64_t length = 0;
  if (!read_vint(block, end, &at, &length, nullptr))
    return nullptr;
  while (at < end) {
    const uint64_t id_at = at;
    if (!skip_id(block, end, &at))
      return nullptr;
    const bool is_doc_type = at - id_at == sizeof(mkv_doc_type) && memcmp(block + id_at, mkv_doc_type, 2) == 0;
    uint64_t value_size = 0;
    if (!read_vint(block, end, &at, &value_size, nullptr) || !span_fits(end, at, value_size))
      return nullptr;
    if (is_doc_type) {
      if (value_size == 8 && memcmp(block + at, "matroska", 8) == 0)
        return "mkv";
      if (value_size == 4 && memcmp(block + at, "webm", 4) == 0)
        return "webm";
      return nullptr;
    }
    at += value_size;
  }
  return nullptr;
}

static int mkv_header_check(const unsigned char *block, unsigned int size, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  uint64_t at = sizeof(mkv_ebml);
  uint64_t header_size = 0;
  if (!read_vint(block, size, &at, &header_size, nullptr) || header_size > size - at)
    return SIGNATURE_NO_MATCH;
  const uint64_t header_end = at + header_size;
  const char *extension = doc_type(block, header_end);
  if (extension == nullptr)
    return SIGNATURE_NO_MATCH;
  // The segment follows the header; its size gives the file's. One whose
  // size was never written gives nothing to end the file by.
  at = header_end;
  uint64_t segment_size = 0;
  bool unknown = false;
  if (!span_fits(size, at, sizeof(mkv_segment)) || memcmp(block + at, mkv_segment, sizeof(mkv_segment)) != 0)
    return SIGNATURE_NO_MATCH;
  at += sizeof(mkv_segment);
  if (!read_vint(block, size, &at, &segment_size, &unknown) || unknown)
    return SIGNATURE_NO_MATCH;
  accept_sized_header(fresh, &format_mkv, at + segment_size);
  fresh->extension = extension;
  return SIGNATURE_MATCH;
}

static void register_mkv(format_stats *stats)
{
  register_signature(0, mkv_ebml, sizeof(mkv_ebml), mkv_header_check, stats);
}
