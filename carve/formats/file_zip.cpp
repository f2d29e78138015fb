#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"
#include "carve/fragment_reader.h"

static void register_zip(format_stats *stats);

const format_descriptor format_zip = {
    .extension = "zip",
    .description = "zip archive including OpenOffice and MSOffice 2007",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_zip,
};

static const unsigned char zip_local_magic[4] = {'P', 'K', 0x03, 0x04};
static const unsigned char zip_spanned_magic[8] = {'P', 'K', '0', '0', 'P', 'K', 0x03, 0x04};
static const unsigned char zip_descriptor_magic[4] = {'P', 'K', 0x07, 0x08};

enum {
  ZIP_MIN_SIZE = 21,
  ZIP_FIRST_NAME_OFFSET = 30,
  ZIP_SUN_KIND_OFFSET = 62,
  ZIP_CONTENT_TYPES_WINDOW = 2000,
  ZIP_SEARCH_CHUNK = 4096,
  ZIP_FLAG_DATA_DESCRIPTOR = 0x0008,
  ZIP_METHOD_DEFLATE = 8,
  ZIP_METHOD_DEFLATE64 = 9,
  ZIP_EXTRA_ZIP64 = 0x0001,
  ZIP_MAX_EXTRA = 0xFFFF,
};

// Record signatures, and the bytes each record's fixed part holds after them.
enum : uint32_t {
  ZIP_LOCAL_HEADER = 0x04034B50,
  ZIP_DATA_DESCRIPTOR = 0x08074B50,
  ZIP_CENTRAL_HEADER = 0x02014B50,
  ZIP_DIGITAL_SIGNATURE = 0x05054B50,
  ZIP64_END_OF_DIRECTORY = 0x06064B50,
  ZIP64_END_LOCATOR = 0x07064B50,
  ZIP_END_OF_DIRECTORY = 0x06054B50,
  ZIP_SIZE_IN_ZIP64_FIELD = 0xFFFFFFFF,
};
enum {
  ZIP_LOCAL_FIXED = 26,
  ZIP_DESCRIPTOR_FIXED = 12,
  ZIP64_DESCRIPTOR_FIXED = 20,
  ZIP_CENTRAL_VERSION_MADE_BY = 2,
  ZIP_CENTRAL_FIXED_1 = 26,
  ZIP_CENTRAL_FIXED_2 = 14,
  ZIP64_END_FIXED = 52,
  ZIP64_END_FIXED_AFTER_SIZE = 44,
  ZIP64_LOCATOR_FIXED = 16,
  ZIP_END_FIXED = 18,
};

struct zip_document_kind {
  const char *first_member;  // the first member's name followed by the start of its data
  const char *extension;
};

static const char zip_sun_xml_prefix[] = "mimetypeapplication/vnd.sun.xml.";
static const char zip_content_types[] = "[Content_Types].xml";

static const zip_document_kind zip_sun_kinds[] = {{"calc", "sxc"}, {"draw", "sxd"}, {"impress", "sxi"}};

static const zip_document_kind zip_opendocument_kinds[] = {
    {"mimetypeapplication/vnd.oasis.opendocument.graphics", "odg"},
    {"mimetypeapplication/vnd.oasis.opendocument.presentation", "odp"},
    {"mimetypeapplication/vnd.oasis.opendocument.spreadsheet", "ods"},
    {"mimetypeapplication/vnd.oasis.opendocument.text", "odt"},
};

// Office Open XML: the first part folder named in the package's opening bytes.
static const zip_document_kind zip_office_kinds[] = {{"word", "docx"}, {"xl", "xlsx"}, {"ppt", "pptx"}};

static bool text_at(const unsigned char *block, unsigned int size, uint64_t offset, const char *text)
{
  const size_t length = strlen(text);
  return span_fits(size, offset, length) && memcmp(block + offset, text, length) == 0;
}

// Non-zero when `pattern` starts at one of the first `window` positions of the block.
static int block_contains(const unsigned char *block, unsigned int size, unsigned int window,
                          const char *pattern, unsigned int length)
{
  if (length > size)
    return 0;
  const unsigned int positions = window < size - length + 1 ? window : size - length + 1;
  return find_bytes(block, (uint64_t)positions + length - 1, pattern, length) != nullptr;
}

static const char *zip_document_extension(const unsigned char *block, unsigned int size)
{
  if (text_at(block, size, ZIP_FIRST_NAME_OFFSET, zip_sun_xml_prefix)) {
    for (const zip_document_kind &kind : zip_sun_kinds)
      if (text_at(block, size, ZIP_SUN_KIND_OFFSET, kind.first_member))
        return kind.extension;
    return "sxw";
  }
  for (const zip_document_kind &kind : zip_opendocument_kinds)
    if (text_at(block, size, ZIP_FIRST_NAME_OFFSET, kind.first_member))
      return kind.extension;
  if (text_at(block, size, ZIP_FIRST_NAME_OFFSET, zip_content_types)) {
    for (const zip_document_kind &kind : zip_office_kinds)
      if (block_contains(block, size, ZIP_CONTENT_TYPES_WINDOW, kind.first_member,
                         (unsigned int)strlen(kind.first_member)))
        return kind.extension;
    return "docx";
  }
  return format_zip.extension;
}

static void zip_final_check(file_recovery *rec);

static int zip_header_check(const unsigned char *block, unsigned int read_size, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  if (read_size < sizeof(zip_local_magic) || memcmp(block, zip_local_magic, sizeof(zip_local_magic)) != 0) {
    if (read_size < sizeof(zip_spanned_magic) || memcmp(block, zip_spanned_magic, sizeof(zip_spanned_magic)) != 0)
      return SIGNATURE_NO_MATCH;
    reset_file_recovery(fresh);
    fresh->extension = format_zip.extension;
    fresh->final_check = zip_final_check;
    return SIGNATURE_MATCH;
  }
  reset_file_recovery(fresh);
  fresh->min_filesize = ZIP_MIN_SIZE;
  fresh->final_check = zip_final_check;
  fresh->extension = zip_document_extension(block, read_size);
  return SIGNATURE_MATCH;
}

// Searches forward from the reader's position; answers the distance to the
// first match and leaves the reader on it, or -1 (the reader then stands at
// its end).
static int64_t fragment_search_forward(fragment_reader *reader, const unsigned char *pattern, unsigned int length)
{
  unsigned char *buffer = (unsigned char *)checked_malloc(ZIP_SEARCH_CHUNK);
  if (buffer == nullptr)
    return -1;
  int64_t tested = 0;
  int64_t answer = -1;
  while (!fragment_reader_eof(reader) && !fragment_reader_cancelled(reader)) {
    const uint64_t got = fragment_reader_read(reader, buffer, 1, ZIP_SEARCH_CHUNK);
    // Fewer bytes than the pattern: the stream ends here (going back over
    // them would read the same tail for ever).
    if (got < length)
      break;
    const unsigned char *hit = find_bytes(buffer, got, pattern, length);
    if (hit != nullptr) {
      const uint64_t at = (uint64_t)(hit - buffer);
      if (fragment_reader_seek(reader, -(int32_t)(got - at), READER_SEEK_CUR) == 1)
        answer = tested + (int64_t)at;
      break;
    }
    tested += (int64_t)(got - length + 1);
    // A pattern split between two reads is found on the next round.
    if (fragment_reader_seek(reader, -(int32_t)(length - 1), READER_SEEK_CUR) != 1)
      break;
  }
  free(buffer);
  return answer;
}

// One record walk: what it has accounted for and what the member last seen
// promised about its data descriptor.
struct zip_walk {
  fragment_reader *reader;
  uint64_t size;                 // bytes accounted for, the field being read included
  uint64_t expected_compressed;  // the size the next data descriptor must repeat
  bool zip64_member;             // the member's descriptor holds 64-bit sizes
  unsigned char *extra;          // a member's extra field, at most 65535 bytes
};

static void zip_count(zip_walk *walk, uint64_t count)
{
  walk->size = count > UINT64_MAX - walk->size ? UINT64_MAX : walk->size + count;
}

static bool zip_read(zip_walk *walk, unsigned char *out, uint32_t count)
{
  zip_count(walk, count);
  return fragment_reader_read(walk->reader, out, 1, count) == count;
}

static bool zip_skip(zip_walk *walk, uint64_t count)
{
  zip_count(walk, count);
  return reader_skip(walk->reader, count);
}

// The sizes a zip64 extra field gives in place of header fields holding
// 0xFFFFFFFF (uncompressed first, then compressed, each only when replaced).
// Answers whether the field is present.
static bool zip64_extra_sizes(const unsigned char *extra, unsigned int length, uint32_t uncompressed,
                              uint64_t *compressed)
{
  uint64_t pos = 0;
  while (span_fits(length, pos, 4)) {
    const uint16_t id = read_le16(extra, length, pos).value_or(0);
    const uint16_t field_size = read_le16(extra, length, pos + 2).value_or(0);
    const uint64_t field = pos + 4;
    if (id == ZIP_EXTRA_ZIP64) {
      const uint64_t field_end = span_fits(length, field, field_size) ? field + field_size : length;
      uint64_t at = field + (uncompressed == ZIP_SIZE_IN_ZIP64_FIELD ? 8 : 0);
      if (*compressed == ZIP_SIZE_IN_ZIP64_FIELD && span_fits(field_end, at, 8))
        *compressed = read_le64(extra, field_end, at).value_or(0);
      return true;
    }
    pos = field + field_size;
  }
  return false;
}

static bool zip_local_header(zip_walk *walk)
{
  unsigned char fixed[ZIP_LOCAL_FIXED];
  if (!zip_read(walk, fixed, sizeof(fixed)))
    return false;
  const uint16_t flags = read_le16(fixed, sizeof(fixed), 2).value_or(0);
  const uint16_t method = read_le16(fixed, sizeof(fixed), 4).value_or(0);
  const uint32_t header_compressed = read_le32(fixed, sizeof(fixed), 14).value_or(0);
  const uint32_t uncompressed = read_le32(fixed, sizeof(fixed), 18).value_or(0);
  const uint16_t name_length = read_le16(fixed, sizeof(fixed), 22).value_or(0);
  const uint16_t extra_length = read_le16(fixed, sizeof(fixed), 24).value_or(0);
  if (!zip_skip(walk, name_length))
    return false;
  if (extra_length > 0 && !zip_read(walk, walk->extra, extra_length))
    return false;
  uint64_t compressed = header_compressed;
  walk->zip64_member = zip64_extra_sizes(walk->extra, extra_length, uncompressed, &compressed);
  if (!zip_skip(walk, compressed))
    return false;
  walk->expected_compressed = 0;
  if ((flags & ZIP_FLAG_DATA_DESCRIPTOR) == 0 || (method != ZIP_METHOD_DEFLATE && method != ZIP_METHOD_DEFLATE64))
    return true;
  const int64_t distance = fragment_search_forward(walk->reader, zip_descriptor_magic, sizeof(zip_descriptor_magic));
  if (distance > 0) {
    zip_count(walk, (uint64_t)distance);
    walk->expected_compressed = walk->zip64_member ? (uint64_t)distance : (uint32_t)distance;
  } else if (distance == 0) {
    // The header gave the size although the descriptor repeats it: the data
    // was skipped already and the descriptor follows at once.
    walk->expected_compressed = compressed;
  }
  return true;
}

static bool zip_data_descriptor(zip_walk *walk)
{
  unsigned char fixed[ZIP64_DESCRIPTOR_FIXED];
  if (walk->zip64_member) {
    if (!zip_read(walk, fixed, ZIP64_DESCRIPTOR_FIXED))
      return false;
    return read_le64(fixed, ZIP64_DESCRIPTOR_FIXED, 4).value_or(0) == walk->expected_compressed;
  }
  if (!zip_read(walk, fixed, ZIP_DESCRIPTOR_FIXED))
    return false;
  return read_le32(fixed, ZIP_DESCRIPTOR_FIXED, 4).value_or(0) == (uint32_t)walk->expected_compressed;
}

static bool zip_central_header(zip_walk *walk)
{
  unsigned char first[ZIP_CENTRAL_FIXED_1];
  unsigned char second[ZIP_CENTRAL_FIXED_2];
  if (!zip_skip(walk, ZIP_CENTRAL_VERSION_MADE_BY) || !zip_read(walk, first, sizeof(first)) ||
      !zip_read(walk, second, sizeof(second)))
    return false;
  const uint64_t variable = (uint64_t)read_le16(first, sizeof(first), 22).value_or(0) + read_le16(first, sizeof(first), 24).value_or(0) +
                            read_le16(second, sizeof(second), 0).value_or(0);
  return zip_skip(walk, variable);
}

static bool zip_digital_signature(zip_walk *walk)
{
  unsigned char length[2];
  return zip_read(walk, length, sizeof(length)) && zip_skip(walk, read_le16(length, sizeof(length), 0).value_or(0));
}

static bool zip64_end_of_directory(zip_walk *walk)
{
  unsigned char fixed[ZIP64_END_FIXED];
  if (!zip_read(walk, fixed, sizeof(fixed)))
    return false;
  const uint64_t record_size = read_le64(fixed, sizeof(fixed), 0).value_or(0);
  return record_size <= ZIP64_END_FIXED_AFTER_SIZE || zip_skip(walk, record_size - ZIP64_END_FIXED_AFTER_SIZE);
}

static bool zip_end_of_directory(zip_walk *walk)
{
  unsigned char fixed[ZIP_END_FIXED];
  return zip_read(walk, fixed, sizeof(fixed)) && zip_skip(walk, read_le16(fixed, sizeof(fixed), 16).value_or(0));
}

enum zip_step { ZIP_STEP_FAILED, ZIP_STEP_NEXT, ZIP_STEP_END };

static zip_step zip_record(zip_walk *walk)
{
  unsigned char signature[4];
  if (!zip_read(walk, signature, sizeof(signature)))
    return ZIP_STEP_FAILED;
  if (walk->reader->periodic != nullptr)
    walk->reader->periodic(walk->reader);
  bool good = false;
  switch (read_le32(signature, sizeof(signature), 0).value_or(0)) {
  case ZIP_LOCAL_HEADER:
    good = zip_local_header(walk);
    break;
  case ZIP_DATA_DESCRIPTOR:
    good = zip_data_descriptor(walk);
    break;
  case ZIP_CENTRAL_HEADER:
    good = zip_central_header(walk);
    break;
  case ZIP_DIGITAL_SIGNATURE:
    good = zip_digital_signature(walk);
    break;
  case ZIP64_END_OF_DIRECTORY:
    good = zip64_end_of_directory(walk);
    break;
  case ZIP64_END_LOCATOR: {
    unsigned char fixed[ZIP64_LOCATOR_FIXED];
    good = zip_read(walk, fixed, sizeof(fixed));
    break;
  }
  case ZIP_END_OF_DIRECTORY:
    return zip_end_of_directory(walk) ? ZIP_STEP_END : ZIP_STEP_FAILED;
  default:
    break;
  }
  return good ? ZIP_STEP_NEXT : ZIP_STEP_FAILED;
}

// The archive ends where its end-of-central-directory record and comment end;
// any record that does not read whole or is not known rejects the file.
static void zip_final_check(file_recovery *rec)
{
  zip_walk walk;
  walk.reader = rec->reader;
  walk.size = 0;
  walk.expected_compressed = 0;
  walk.zip64_member = false;
  rec->file_size = 0;
  rec->offset_error = 0;
  if (walk.reader == nullptr || fragment_reader_seek(walk.reader, 0, READER_SEEK_SET) == -1)
    return;
  walk.extra = (unsigned char *)checked_malloc(ZIP_MAX_EXTRA);
  if (walk.extra == nullptr)
    return;
  zip_step step = ZIP_STEP_NEXT;
  // Every record moves the walk forward by at least its signature, so it ends
  // with the stream.
  while (step == ZIP_STEP_NEXT)
    step = zip_record(&walk);
  free(walk.extra);
  if (step == ZIP_STEP_END) {
    rec->file_size = walk.size;
  } else {
    rec->offset_error = walk.size;
    rec->file_size = 0;
  }
}

static void register_zip(format_stats *stats)
{
  register_signature(0, zip_local_magic, sizeof(zip_local_magic), zip_header_check, stats);
  register_signature(0, zip_spanned_magic, sizeof(zip_spanned_magic), zip_header_check, stats);
}
