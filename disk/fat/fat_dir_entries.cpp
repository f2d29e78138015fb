// FAT directory entries: short names, intact and deleted long names, and the
// entry's date, turned into listed entries.
#include <cstring>

#include "base/utf8.h"
#include "disk/fat/fat_dir.h"
#include "disk/kinds/label_text.h"
#include "disk/kinds/probe_util.h"

namespace {

// Where the 13 UTF-16 units of a long-name entry lie.
const unsigned char lfn_unit_offsets[FAT_LFN_PART_UNITS] = {
    FAT_LFN_UNITS1,     FAT_LFN_UNITS1 + 2, FAT_LFN_UNITS1 + 4, FAT_LFN_UNITS1 + 6,  FAT_LFN_UNITS1 + 8,
    FAT_LFN_UNITS2,     FAT_LFN_UNITS2 + 2, FAT_LFN_UNITS2 + 4, FAT_LFN_UNITS2 + 6,  FAT_LFN_UNITS2 + 8,
    FAT_LFN_UNITS2 + 10, FAT_LFN_UNITS3,    FAT_LFN_UNITS3 + 2};

// Days before each month; months 13 to 16 of a damaged date count none.
const uint16_t days_before_month[16] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 0, 0, 0, 0};

// A name being built in UTF-8, cut at a whole character before it would
// reach the size of file_entry::name.
struct name_text {
  char text[DIR_NAME_SIZE];
  size_t length;
};

void name_put(name_text *name, uint32_t code)
{
  // One path component: a "/" or a NUL inside it would split or cut the path.
  if (code == '/' || code == 0)
    code = '_';
  unsigned char bytes[UTF8_MAX_BYTES];
  const size_t count = utf8_encode(code, bytes);
  if (name->length + count >= sizeof(name->text))
    return;
  memcpy(name->text + name->length, bytes, count);
  name->length += count;
  name->text[name->length] = '\0';
}

// A long name's UTF-16 units up to the first zero unit; surrogates are paired
// and a lone one becomes U+FFFD.
void name_from_utf16(name_text *name, const uint16_t *units, size_t count)
{
  name->length = 0;
  name->text[0] = '\0';
  for (size_t i = 0; i < count && units[i] != 0; i++) {
    uint32_t code = units[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      i++;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    name_put(name, code);
  }
}

void name_put_oem(name_text *name, unsigned char byte, bool lower)
{
  if (byte >= 0x80)
    name_put(name, cp437_code(byte));
  else
    name_put(name, lower && byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
}

// "NAME.EXT" from the 8 + 3 bytes of a short entry, with `first` standing
// for its first byte.
void name_from_short(name_text *name, const unsigned char *entry, unsigned char first)
{
  name->length = 0;
  name->text[0] = '\0';
  const uint8_t name_case = fat_entry_u8(entry, FAT_SHORT_CASE);
  const bool lower_base = (name_case & FAT_CASE_LOWER_BASE) != 0;
  const bool lower_extension = (name_case & FAT_CASE_LOWER_EXTENSION) != 0;
  for (int i = 0; i < FAT_SHORT_BASE_SIZE; i++) {
    const unsigned char c = i == 0 ? first : fat_entry_u8(entry, FAT_SHORT_NAME + i);
    if (c == ' ')
      break;
    name_put_oem(name, c, lower_base);
  }
  if (fat_entry_u8(entry, FAT_SHORT_EXTENSION) == ' ')
    return;
  name_put(name, '.');
  for (int i = FAT_SHORT_EXTENSION; i < FAT_SHORT_NAME_SIZE && fat_entry_u8(entry, i) != ' '; i++)
    name_put_oem(name, fat_entry_u8(entry, i), lower_extension);
}

uint8_t short_name_checksum(const unsigned char *entry)
{
  uint8_t sum = 0;
  for (int i = 0; i < FAT_SHORT_NAME_SIZE; i++)
    sum = (uint8_t)(((sum & 1) << 7) + (sum >> 1) + fat_entry_u8(entry, FAT_SHORT_NAME + i));
  return sum;
}

// The 13 units of one long-name entry.
void lfn_units(const unsigned char *entry, uint16_t *units)
{
  for (int i = 0; i < FAT_LFN_PART_UNITS; i++)
    units[i] = fat_entry_le16(entry, lfn_unit_offsets[i]);
}

bool is_long_entry(const unsigned char *entry) { return fat_entry_u8(entry, FAT_LFN_ATTRIBUTES) == FAT_ATTR_LONG_NAME; }

uint8_t first_byte(const unsigned char *entry) { return fat_entry_u8(entry, FAT_SHORT_NAME); }
uint8_t attributes_of(const unsigned char *entry) { return fat_entry_u8(entry, FAT_SHORT_ATTRIBUTES); }
uint8_t checksum_of(const unsigned char *entry) { return fat_entry_u8(entry, FAT_LFN_CHECKSUM); }

// A long name gathered from up to 20 entries, in name order.
struct long_name {
  uint16_t units[FAT_LFN_MAX_PARTS * FAT_LFN_PART_UNITS];
  unsigned int parts;  // 0: none
};

// Entries [at, at + n) as an intact long name of n parts; answers how many
// entries were taken (0 when the run does not hold together). The short
// entry after it must carry the run's checksum.
unsigned int take_intact_long_name(const fs_bytes b, uint64_t at, uint64_t count, long_name *name)
{
  const unsigned char *first = b.data + at * FAT_DIR_ENTRY_SIZE;
  const unsigned int parts = fat_entry_u8(first, FAT_LFN_SEQUENCE) & ~FAT_LFN_LAST_PART;
  if (parts < 1 || parts > FAT_LFN_MAX_PARTS || at + parts >= count)
    return 0;
  const uint8_t checksum = checksum_of(first);
  for (unsigned int k = 0; k < parts; k++) {
    const unsigned char *entry = b.data + (at + k) * FAT_DIR_ENTRY_SIZE;
    const unsigned int sequence = parts - k;
    const uint8_t number = fat_entry_u8(entry, FAT_LFN_SEQUENCE);
    if (!is_long_entry(entry) || checksum_of(entry) != checksum || (number & ~FAT_LFN_LAST_PART) != sequence ||
        (k > 0 && (number & FAT_LFN_LAST_PART) != 0))
      return 0;
    lfn_units(entry, name->units + (sequence - 1) * FAT_LFN_PART_UNITS);
  }
  const unsigned char *short_entry = b.data + (at + parts) * FAT_DIR_ENTRY_SIZE;
  if (is_long_entry(short_entry) || first_byte(short_entry) == FAT_ENTRY_END ||
      first_byte(short_entry) == FAT_ENTRY_DELETED || (attributes_of(short_entry) & FAT_ATTR_VOLUME) != 0 ||
      short_name_checksum(short_entry) != checksum)
    return 0;
  name->parts = parts;
  return parts;
}

// A run of deleted long-name entries sharing the checksum of its first
// entry, ending on a deleted short entry. Answers the entries of the run
// (which the caller skips whether or not a name was taken).
unsigned int take_deleted_long_name(const fs_bytes b, uint64_t at, uint64_t count, long_name *name)
{
  const uint8_t checksum = checksum_of(b.data + at * FAT_DIR_ENTRY_SIZE);
  unsigned int run = 0;
  while (at + run < count) {
    const unsigned char *entry = b.data + (at + run) * FAT_DIR_ENTRY_SIZE;
    if (first_byte(entry) != FAT_ENTRY_DELETED || !is_long_entry(entry) || checksum_of(entry) != checksum)
      break;
    run++;
  }
  if (at + run >= count || run > FAT_LFN_MAX_PARTS)
    return run;
  const unsigned char *short_entry = b.data + (at + run) * FAT_DIR_ENTRY_SIZE;
  if (first_byte(short_entry) != FAT_ENTRY_DELETED || is_long_entry(short_entry) ||
      (attributes_of(short_entry) & FAT_ATTR_VOLUME) != 0)
    return run;
  // The run lies on the disk last part first.
  for (unsigned int k = 0; k < run; k++)
    lfn_units(b.data + (at + k) * FAT_DIR_ENTRY_SIZE, name->units + (run - 1 - k) * FAT_LFN_PART_UNITS);
  name->parts = run;
  return run;
}

uint32_t first_cluster_of(const unsigned char *entry, uint32_t flags)
{
  if (flags & FLAG_FAT12)
    return fat_entry_le16(entry, FAT_SHORT_CLUSTER_LOW) & 0xFFF;
  if (flags & FLAG_FAT16)
    return fat_entry_le16(entry, FAT_SHORT_CLUSTER_LOW);
  return fat_entry_cluster32(entry);
}

// The first character a deleted short entry gets back: "." for the "." and
// ".." entries that open a directory, "_" for any other.
unsigned char deleted_first_char(const unsigned char *entry, unsigned int listed)
{
  if ((attributes_of(entry) & FAT_ATTR_DIRECTORY) == 0)
    return '_';
  // Compared past the first byte, which the deletion overwrote.
  if (listed == 0 && memcmp(entry + FAT_SHORT_NAME + 1, FAT_DOT_NAME + 1, FAT_SHORT_NAME_SIZE - 1) == 0)
    return '.';
  if (listed == 1 && memcmp(entry + FAT_SHORT_NAME + 1, FAT_DOTDOT_NAME + 1, FAT_SHORT_NAME_SIZE - 1) == 0)
    return '.';
  return '_';
}

}  // namespace

int64_t fat_date_to_time(uint16_t date, uint16_t time, int64_t tz_offset)
{
  const int64_t year = date >> 9;
  const unsigned int month = (date >> 5) & 15;
  const int64_t day = date & 31;
  const int64_t leap = (year % 4 == 0 && (month == 1 || month == 2)) ? 1 : 0;
  int64_t days = days_before_month[(month - 1) & 15] + day + year * 365 + year / 4 - leap + 3652;
  // 2100, the one year divisible by 4 that FAT dates reach, has no 29 February.
  if (year > 2100 - 1980 || (year == 2100 - 1980 && month > 2))
    days--;
  const int64_t hour = time >> 11;
  const int64_t minute = (time >> 5) & 63;
  const int64_t seconds = 2 * (time & 31);
  return ((days * 24 + hour) * 60 + minute) * 60 + seconds + tz_offset;
}

file_entry *fat_dir_entries_to_list(const unsigned char *buffer, uint64_t length, uint32_t flags, int64_t tz_offset)
{
  const fs_bytes b = fs_view(buffer, (size_t)length);
  const uint64_t count = length / FAT_DIR_ENTRY_SIZE;
  file_entry *first = nullptr;
  file_entry *last = nullptr;
  unsigned int listed = 0;
  long_name name;
  name.parts = 0;
  for (uint64_t at = 0; at < count; at++) {
    const unsigned char *entry = buffer + at * FAT_DIR_ENTRY_SIZE;
    if (first_byte(entry) == FAT_ENTRY_END)
      break;
    uint32_t status = (flags & FLAG_DELETED_DIRECTORY) ? 1 : 0;
    if (is_long_entry(entry)) {
      name.parts = 0;
      unsigned int taken = 0;
      if (first_byte(entry) != FAT_ENTRY_DELETED && (first_byte(entry) & FAT_LFN_LAST_PART) != 0)
        taken = take_intact_long_name(b, at, count, &name);
      else if (first_byte(entry) == FAT_ENTRY_DELETED && (flags & FLAG_LIST_DELETED))
        taken = take_deleted_long_name(b, at, count, &name);
      // A long name that does not hold together is dropped: an intact one's
      // entries are then skipped one by one as stray entries, a deleted run
      // as a whole.
      if (name.parts == 0) {
        if (taken > 0)
          at += taken - 1;
        continue;
      }
      at += taken;
      entry = buffer + at * FAT_DIR_ENTRY_SIZE;
    }
    const unsigned int long_parts = name.parts;
    name.parts = 0;
    if ((attributes_of(entry) & FAT_ATTR_VOLUME) != 0)
      continue;
    const uint32_t cluster = first_cluster_of(entry, flags);
    unsigned char first_char = first_byte(entry) == FAT_ENTRY_KANJI_E5 ? (unsigned char)FAT_ENTRY_DELETED : first_byte(entry);
    if (first_byte(entry) == FAT_ENTRY_DELETED) {
      bool name_bytes = true;
      for (int i = 1; i < FAT_SHORT_BASE_SIZE; i++)
        name_bytes = name_bytes && fat_entry_u8(entry, FAT_SHORT_NAME + i) != 0;
      if ((flags & FLAG_LIST_DELETED) == 0 || cluster == 0 || !name_bytes)
        continue;
      status = 1;
      first_char = deleted_first_char(entry, listed);
    }
    name_text text;
    text.length = 0;
    if (long_parts > 0)
      name_from_utf16(&text, name.units, (size_t)long_parts * FAT_LFN_PART_UNITS);
    if (text.length == 0)
      name_from_short(&text, entry, first_char);

    file_entry *item = file_entry_append(&first, &last);
    if (item == nullptr)
      break;
    memcpy(item->name, text.text, text.length + 1);
    item->inode = cluster;
    item->status = status;
    const uint8_t attributes = attributes_of(entry);
    item->stat.mode = (attributes & FAT_ATTR_READ_ONLY) ? 0555 : 0755;
    item->stat.mode |= (attributes & FAT_ATTR_DIRECTORY) ? DIR_MODE_DIRECTORY : DIR_MODE_REGULAR;
    item->stat.size = fat_entry_le32(entry, FAT_SHORT_FILE_SIZE);
    const int64_t when = fat_date_to_time(fat_entry_le16(entry, FAT_SHORT_DATE), fat_entry_le16(entry, FAT_SHORT_TIME),
                                          tz_offset);
    item->stat.atime = when;
    item->stat.mtime = when;
    item->stat.ctime = when;
    listed++;
  }
  return first;
}
