/*
 * Byte searches, TIFF tag and date look-ups, and the accept, walk and skip steps that format
 * handlers build on. The TIFF date goes through the tag look-up, which scans up to three
 * directories of one in-memory block, and ends in a local-time conversion. The accept functions
 * fill a fresh record, and the block-check helpers then use its file size and calculated size to
 * relate buffer positions to file offsets. Offsets read from the data are bounds-checked before
 * bytes are read through them.
 */
#include "carve/format_helpers.h"

#include <climits>
#include <cstring>

#include "base/alloc.h"
#include "base/byte_read.h"
#include "carve/catalogue.h"
#include "carve/file_recovery.h"
#include "carve/fragment_reader.h"

const unsigned char *find_bytes(const unsigned char *haystack, uint64_t haystack_length, const void *needle,
                                uint64_t needle_length)
{
  if (needle_length == 0)
    return haystack;
  if (needle_length > haystack_length)
    return nullptr;
  const unsigned char *first = (const unsigned char *)needle;
  const uint64_t last_start = haystack_length - needle_length;
  // Only starts that leave room for the whole needle are tried: 10 bytes and a 3-byte needle give
  // starts 0 to 7, so the first memchr covers 8 bytes and memcmp never reads past the end.
  for (uint64_t i = 0; i <= last_start; i++) {
    const void *hit = memchr(haystack + i, first[0], last_start - i + 1);
    if (hit == nullptr)
      return nullptr;
    i = (uint64_t)((const unsigned char *)hit - haystack);
    if (memcmp(haystack + i, needle, needle_length) == 0)
      return haystack + i;
  }
  return nullptr;
}

const unsigned char *find_last_bytes(const unsigned char *haystack, uint64_t haystack_length, uint64_t starts_before,
                                     const void *needle, uint64_t needle_length)
{
  if (needle_length == 0 || needle_length > haystack_length)
    return nullptr;
  const unsigned char first = *(const unsigned char *)needle;
  // Only bytes equal to the needle's first one can start it: memrchr finds
  // them without a compare at every position.
  uint64_t end = min_u64(starts_before, haystack_length - needle_length + 1);
  while (end > 0) {
    const void *hit = memrchr(haystack, first, end);
    if (hit == nullptr)
      return nullptr;
    const uint64_t at = (uint64_t)((const unsigned char *)hit - haystack);
    if (memcmp(haystack + at, needle, needle_length) == 0)
      return haystack + at;
    // The failed position becomes the new exclusive end, so the range shrinks on each pass and the
    // loop ends.
    end = at;
  }
  return nullptr;
}

int64_t make_time(struct tm *local)
{
  return (int64_t)mktime(local);
}

enum {
  TIFF_TAG_DATE_TIME = 0x0132,
  TIFF_TAG_DATE_ORIGINAL = 0x9003,
  TIFF_TAG_DATE_DIGITIZED = 0x9004,
};

static bool tiff_byte_order(const unsigned char *block, uint64_t size, bool *big_endian)
{
  if (size <= 7)
    return false;
  if (block[0] == 'M' && block[1] == 'M' && block[2] == 0 && block[3] == 42) {
    *big_endian = true;
    return true;
  }
  if (block[0] == 'I' && block[1] == 'I' && block[2] == 42 && block[3] == 0) {
    *big_endian = false;
    return true;
  }
  return false;
}

// Scans one directory for `tag` over the entries that lie whole in the block.
// Also hands back the Exif directory pointer met on the way and, when every
// entry was in the block, the next directory's offset.
static bool scan_tiff_directory(const unsigned char *block, uint64_t size, bool big_endian, uint64_t directory,
                                uint16_t tag, uint32_t *value, uint32_t *exif, uint32_t *next)
{
  *next = 0;
  // A directory must have room for its 2-byte count and one 12-byte entry, 14 bytes in all.
  if (!span_fits(size, directory, 2 + TIFF_ENTRY_SIZE))
    return false;
  const unsigned int count = read_u16(block, size, directory, big_endian).value_or(0);
  unsigned int i = 0;
  for (; i < count; i++) {
    const uint64_t entry = directory + 2 + (uint64_t)i * TIFF_ENTRY_SIZE;
    // An entry cut off by the block's end stops the scan with the next offset still 0, but an Exif
    // pointer met earlier stays set for the caller.
    if (!span_fits(size, entry, TIFF_ENTRY_SIZE))
      return false;
    const uint16_t entry_tag = read_u16(block, size, entry, big_endian).value_or(0);
    const uint32_t entry_value = read_u32(block, size, entry + 8, big_endian).value_or(0);
    if (entry_tag == tag) {
      *value = entry_value;
      return true;
    }
    if (entry_tag == TIFF_TAG_EXIF_DIRECTORY && exif != nullptr)
      *exif = entry_value;
  }
  // The next directory's offset follows the last entry: a directory at 8 with 3 entries has it at
  // 8 + 2 + 36 = 46.
  const uint64_t next_field = directory + 2 + (uint64_t)count * TIFF_ENTRY_SIZE;
  if (span_fits(size, next_field, 4))
    *next = read_u32(block, size, next_field, big_endian).value_or(0);
  return false;
}

bool find_tiff_tag(const unsigned char *block, uint64_t size, uint16_t tag, uint32_t *value)
{
  bool big_endian = false;
  if (!tiff_byte_order(block, size, &big_endian))
    return false;
  const uint32_t first = read_u32(block, size, 4, big_endian).value_or(0);
  // The sum is made in 64 bits, so an offset close to 4 GiB cannot wrap and pass.
  if (size < (uint64_t)first + 12)
    return false;
  uint32_t exif = 0;
  uint32_t second = 0;
  uint32_t ignored = 0;
  if (scan_tiff_directory(block, size, big_endian, first, tag, value, &exif, &second))
    return true;
  // Passing null keeps Exif pointers inside this directory from being followed. With at most three
  // scans, directories that point at each other cannot cause a loop.
  if (exif != 0 && scan_tiff_directory(block, size, big_endian, exif, tag, value, nullptr, &ignored))
    return true;
  return second != 0 && scan_tiff_directory(block, size, big_endian, second, tag, value, nullptr, &ignored);
}

int ascii_digits(const unsigned char *text, unsigned int count)
{
  int number = 0;
  for (unsigned int i = 0; i < count; i++)
    number = number * 10 + (text[i] - '0');
  return number;
}

int64_t date_text_time(const unsigned char *text)
{
  struct tm local;
  memset(&local, 0, sizeof(local));
  // struct tm counts years from 1900 and months from 0, so "2021:03" becomes 121 and 2.
  local.tm_year = ascii_digits(text, 4) - 1900;
  local.tm_mon = ascii_digits(text + 5, 2) - 1;
  local.tm_mday = ascii_digits(text + 8, 2);
  local.tm_hour = ascii_digits(text + 11, 2);
  local.tm_min = ascii_digits(text + 14, 2);
  local.tm_sec = ascii_digits(text + 17, 2);
  local.tm_isdst = -1;
  return make_time(&local);
}

int64_t tiff_date(const unsigned char *block, uint64_t size)
{
  // The order is the preference: the first tag whose text lies whole in the block gives the date,
  // and a tag pointing outside it gives way to the next.
  static const uint16_t date_tags[] = {TIFF_TAG_DATE_ORIGINAL, TIFF_TAG_DATE_DIGITIZED, TIFF_TAG_DATE_TIME};
  for (uint16_t tag : date_tags) {
    uint32_t offset = 0;
    // "YYYY:MM:DD HH:MM:SS" needs 19 bytes.
    if (!find_tiff_tag(block, size, tag, &offset) || (uint64_t)offset + 18 >= size)
      continue;
    return date_text_time(block + offset);
  }
  return 0;
}

bool is_carving(const file_recovery *current, const format_descriptor *format)
{
  return current->stats != nullptr && current->stats->descriptor == format;
}

int accept_header(file_recovery *fresh, const format_descriptor *format)
{
  // The reset empties the record, so callers set their own fields only after this call.
  reset_file_recovery(fresh);
  fresh->extension = format->extension;
  return SIGNATURE_MATCH;
}

int accept_sized_header(file_recovery *fresh, const format_descriptor *format, uint64_t size)
{
  accept_header(fresh, format);
  fresh->calculated_file_size = size;
  fresh->declared_size = size;
  // A handler with its own way of finding the end may replace these checks after the call.
  fresh->block_check = block_check_size;
  fresh->final_check = final_check_size;
  return SIGNATURE_MATCH;
}

walk_place walk_locate(const file_recovery *rec, unsigned int buffer_size, uint64_t need, uint64_t *position)
{
  // The buffer starts half its size before the new block, at file_size.
  const uint64_t half = buffer_size / 2;
  const uint64_t calculated = rec->calculated_file_size;
  uint64_t at = 0;
  if (calculated < rec->file_size) {
    if (rec->file_size - calculated > half)
      return WALK_BEHIND;
    // With a 1024-byte buffer and file size 4096, the buffer starts at file offset 3584, so a
    // field at 4000 is at 512 - 96 = 416.
    at = half - (rec->file_size - calculated);
  } else {
    if (calculated - rec->file_size > buffer_size)
      return WALK_AHEAD;
    at = half + (calculated - rec->file_size);
  }
  // A field that starts in the buffer but runs past its end counts as ahead, since the next block
  // can bring the rest. The position is left unwritten.
  if (!span_fits(buffer_size, at, need))
    return WALK_AHEAD;
  *position = at;
  return WALK_IN_BUFFER;
}

int footer_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec,
                       const unsigned char *footer, unsigned int length)
{
  const unsigned int half = buffer_size / 2;
  // The earliest start still takes in one new byte: with half 512 and a 7-byte footer it is 506,
  // covering 506 to 512.
  const unsigned int first = half >= length - 1 ? half - (length - 1) : 0;
  for (unsigned int p = first; p + length <= buffer_size; p++) {
    if (memcmp(buffer + p, footer, length) == 0) {
      // File size less half is the buffer's file offset. At file size 4096 the match at 506 ends
      // the file at 4096 - 512 + 506 + 7 = 4097. For a file size below half the unsigned
      // subtraction wraps, and the additions bring it back.
      rec->calculated_file_size = rec->file_size - half + p + length;
      return BLOCK_END;
    }
  }
  rec->calculated_file_size = rec->file_size + half;
  return BLOCK_CONTINUE;
}

bool reader_skip(fragment_reader *reader, uint64_t count)
{
  if (count == 0)
    return true;
  // The last byte is read rather than sought, so that a skip ending exactly
  // at the stream's end (a seek there is out of range) still succeeds.
  uint64_t remaining = count - 1;
  while (remaining > 0) {
    // Seeks take a signed 32-bit step, so a 3 GiB skip is split into 2147483647 and 1073741824
    // bytes plus the final one-byte read.
    const int32_t step = remaining > INT32_MAX ? INT32_MAX : (int32_t)remaining;
    if (fragment_reader_seek(reader, step, READER_SEEK_CUR) != 1)
      return false;
    remaining -= (uint64_t)step;
  }
  unsigned char last;
  return fragment_reader_read(reader, &last, 1, 1) == 1;
}
