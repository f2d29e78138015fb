// OLE compound files: a 512-byte header, a file allocation table of sectors
// and a directory of 128-byte entries. The directory names the application
// that wrote the file; the FAT gives its exact length.
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"
#include "carve/fragment_reader.h"

static void register_doc(format_stats *stats);

const format_descriptor format_doc = {
    .extension = "doc",
    .description = "Microsoft Office Document (doc/xls/ppt/vsd/...), 3ds Max, MetaStock, Wilcom ES",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_doc,
};

static const unsigned char ole_magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

enum {
  OLE_HEADER_SIZE = 512,
  OLE_SECTOR_SHIFT = 0x1E,
  OLE_MINI_SECTOR_SHIFT = 0x20,
  OLE_RESERVED_16 = 0x22,
  OLE_RESERVED_32 = 0x24,
  OLE_DIRECTORY_SECTORS = 0x28,
  OLE_FAT_SECTORS = 0x2C,
  OLE_FIRST_DIRECTORY_SECTOR = 0x30,
  OLE_MINI_STREAM_CUTOFF = 0x38,
  OLE_FIRST_MINI_FAT_SECTOR = 0x3C,
  OLE_FIRST_DIFAT_SECTOR = 0x44,
  OLE_DIFAT_SECTORS = 0x48,
  OLE_HEADER_DIFAT = 0x4C,
  OLE_HEADER_DIFAT_ENTRIES = 109,
  OLE_MAX_DIFAT_SECTORS = 50,
  OLE_MINI_SHIFT = 6,
  OLE_SHIFT_512 = 9,
  OLE_SHIFT_4096 = 12,
  OLE_ENTRY_SIZE = 128,
  OLE_ENTRY_TYPE = 66,
  OLE_ENTRY_START = 116,
  OLE_ENTRY_SIZE_FIELD = 120,
  OLE_ENTRY_TYPE_EMPTY = 0,
  OLE_ENTRY_TYPE_ROOT = 5,
  OLE_NAMED_ENTRIES = 4,
};

enum : uint32_t { OLE_END_OF_CHAIN = 0xFFFFFFFE, OLE_FREE_SECTOR = 0xFFFFFFFF };

struct ole_header {
  unsigned int shift;
  uint32_t fat_sectors;
  uint32_t difat_sectors;
  uint32_t first_directory;
  uint32_t first_difat;
  uint32_t mini_cutoff;
};

static void ole_read_header(const unsigned char *header, ole_header *out)
{
  out->shift = read_le16(header, OLE_HEADER_SIZE, OLE_SECTOR_SHIFT).value_or(0);
  out->fat_sectors = read_le32(header, OLE_HEADER_SIZE, OLE_FAT_SECTORS).value_or(0);
  out->difat_sectors = read_le32(header, OLE_HEADER_SIZE, OLE_DIFAT_SECTORS).value_or(0);
  out->first_directory = read_le32(header, OLE_HEADER_SIZE, OLE_FIRST_DIRECTORY_SECTOR).value_or(0);
  out->first_difat = read_le32(header, OLE_HEADER_SIZE, OLE_FIRST_DIFAT_SECTOR).value_or(0);
  out->mini_cutoff = read_le32(header, OLE_HEADER_SIZE, OLE_MINI_STREAM_CUTOFF).value_or(0);
}

static uint64_t ole_sector_size(const ole_header *h) { return 1ULL << h->shift; }

// The FAT sectors the header can name: its own 109 DIFAT entries and those of
// its DIFAT sectors, whose last entry links to the next one.
static bool ole_counts_valid(const ole_header *h)
{
  if (h->fat_sectors == 0 || h->difat_sectors > OLE_MAX_DIFAT_SECTORS)
    return false;
  return h->fat_sectors <= (uint64_t)h->difat_sectors * (ole_sector_size(h) / 4 - 1) + OLE_HEADER_DIFAT_ENTRIES;
}

static bool ole_header_valid(const unsigned char *header, ole_header *h)
{
  if (memcmp(header, ole_magic, sizeof(ole_magic)) != 0)
    return false;
  ole_read_header(header, h);
  const uint32_t directory_sectors = read_le32(header, OLE_HEADER_SIZE, OLE_DIRECTORY_SECTORS).value_or(0);
  return (h->shift == OLE_SHIFT_512 || h->shift == OLE_SHIFT_4096) &&
         read_le16(header, OLE_HEADER_SIZE, OLE_MINI_SECTOR_SHIFT).value_or(0) == OLE_MINI_SHIFT &&
         read_le16(header, OLE_HEADER_SIZE, OLE_RESERVED_16).value_or(0) == 0 &&
         read_le32(header, OLE_HEADER_SIZE, OLE_RESERVED_32).value_or(0) == 0 && (directory_sectors == 0 || directory_sectors == 4) &&
         ole_counts_valid(h);
}

// The header fills the whole first sector: 512 bytes in version 3 files,
// 4096 in version 4 ones.
static uint64_t ole_sector_offset(const ole_header *h, uint32_t sector)
{
  return ((uint64_t)sector + 1) << h->shift;
}

struct ole_stream_name {
  const char *name;
  const char *extension;
};

// Directory entry names that tell the writing application, in the order
// they are tried.
static const ole_stream_name ole_stream_names[] = {
    {"Scene", "max"},
    {"StarDraw", "sda"},
    {"StarCalc", "sdc"},
    {"WksSSWorkBook", "xlr"},
    {"ImagesStore", "albm"},
    {"JNBVersion", "jnb"},
    {"PowerPoint", "ppt"},
    {"CONTENTS", "wps"},
    {"__nameid_version1.0", "msg"},
    {"Licom", "amb"},
    {"SfxDocument", "sdw"},
    {"VisioDocument", "vsd"},
    {"swXmlContents", "sldprt"},
    {"NativeContent_MAIN", "qpw"},
    {"PageMaker", "p65"},
};

// 8-bit texts of the probe block that name the file when its directory
// did not, in the order they are tried.
static const ole_stream_name ole_block_texts[] = {
    {"WordDocument", "doc"},
    {"StarDraw", "sda"},
    {"StarCalc", "sdc"},
    {"StarImpress", "sdd"},
    {"Worksheet", "xls"},
    {"Book", "xls"},
    {"Workbook", "xls"},
    {"Calc", "xls"},
    {"Power", "ppt"},
    {"AccessObjSiteData", "mdb"},
    {"Visio", "vsd"},
    {"SfxDocument", "sdw"},
    {"CPicPage", "fla"},
    {"Microsoft Publisher", "pub"},
    {"Microsoft Works Database", "wdb"},
    {"MSWorksDBDoc", "wdb"},
    {"MetaStock", "mws"},
};

// The entry's UTF-16LE name begins with `name` (its terminator not compared,
// so "PowerPoint Document" is a PowerPoint file).
static bool ole_entry_named(const unsigned char *entry, const char *name)
{
  for (size_t i = 0; name[i] != '\0'; i++) {
    if (2 * i + 1 >= OLE_ENTRY_SIZE || entry[2 * i] != (unsigned char)name[i] || entry[2 * i + 1] != 0)
      return false;
  }
  return true;
}

static bool ole_entry_is_digit(const unsigned char *entry, char digit)
{
  return entry[0] == (unsigned char)digit && entry[1] == 0 && entry[2] == 0 && entry[3] == 0;
}

static bool block_has(const unsigned char *block, unsigned int size, const char *text)
{
  return find_bytes(block, size, text, strlen(text)) != nullptr;
}

// Names the file after the streams of its root directory, reading only what
// the probe block holds. Null when the directory does not tell.
static const char *ole_stream_extension(const unsigned char *block, unsigned int size)
{
  if (size < OLE_HEADER_SIZE)
    return nullptr;
  ole_header h;
  ole_read_header(block, &h);
  const uint64_t sector_size = ole_sector_size(&h);
  // Only the FAT sectors that follow the first one in the block are seen.
  const uint64_t fat_start = ole_sector_offset(&h, read_le32(block, size, OLE_HEADER_DIFAT).value_or(0));
  uint64_t fat_entries = (uint64_t)h.fat_sectors * sector_size / 4;
  if (fat_start >= size)
    fat_entries = 0;
  else if (fat_entries > (size - fat_start) / 4)
    fat_entries = (size - fat_start) / 4;
  uint32_t sector = h.first_directory;
  for (uint64_t step = 0; step < fat_entries && sector != OLE_END_OF_CHAIN; step++) {
    const uint64_t at = ole_sector_offset(&h, sector);
    if (!span_fits(size, at, sector_size))
      return nullptr;
    bool workbook = false;
    unsigned int database_marks = 0;
    for (unsigned int i = 0; i < OLE_NAMED_ENTRIES; i++) {
      const unsigned char *entry = block + at + (uint64_t)i * OLE_ENTRY_SIZE;
      if (entry[OLE_ENTRY_TYPE] == OLE_ENTRY_TYPE_EMPTY)
        break;
      if ((i == 1 && ole_entry_is_digit(entry, '1')) || (i == 2 && ole_entry_is_digit(entry, '2')))
        database_marks++;
      for (const ole_stream_name &known : ole_stream_names) {
        if (ole_entry_named(entry, known.name))
          return known.extension;
      }
      if (i == 1 && ole_entry_named(entry, "Dgn"))
        return "dgn";
      // A later entry of the sector may still name the file outright.
      if (ole_entry_named(entry, "Workbook"))
        workbook = true;
    }
    if (workbook)
      return "xls";
    if (database_marks == 2)
      return "db";
    const uint32_t next = read_le32(block, size, fat_start + (uint64_t)sector * 4).value_or(0);
    if (sector >= fat_entries || next >= fat_entries)
      break;
    sector = next;
  }
  return nullptr;
}

// The sectors the header names (its FAT sectors, the first directory,
// mini-FAT and DIFAT sectors) and those that the FAT sectors already in the
// block put in a chain all lie inside the file, so it reaches at least past
// the last of them. FAT entries that only mark a FAT or DIFAT sector do not
// count: some writers mark the whole room past their data so.
static uint64_t ole_least_size(const unsigned char *block, unsigned int read_size, const ole_header *h)
{
  const uint64_t sector_size = ole_sector_size(h);
  const uint64_t per_sector = sector_size / 4;
  const uint64_t fat_entries = (uint64_t)h->fat_sectors * per_sector;
  uint64_t sectors = 0;  // the last sector named, plus one
  auto name = [&](uint64_t sector) {
    if (sector < fat_entries && sector >= sectors)
      sectors = sector + 1;
  };
  name(h->first_directory);
  name(read_le32(block, read_size, OLE_FIRST_MINI_FAT_SECTOR).value_or(0));
  if (h->difat_sectors != 0)
    name(h->first_difat);
  for (uint32_t k = 0; k < h->fat_sectors && k < OLE_HEADER_DIFAT_ENTRIES; k++) {
    const uint32_t fat_sector = read_le32(block, read_size, OLE_HEADER_DIFAT + 4 * k).value_or(0);
    name(fat_sector);
    const uint64_t at = ole_sector_offset(h, fat_sector);
    if (fat_sector >= fat_entries || !span_fits(read_size, at, sector_size))
      continue;
    for (uint64_t i = 0; i < per_sector; i++) {
      const uint32_t next = read_le32(block, read_size, at + 4 * i).value_or(0);
      if (next < fat_entries || next == OLE_END_OF_CHAIN)
        name(k * per_sector + i);
    }
  }
  return sectors == 0 ? 0 : (sectors + 1) << h->shift;
}

static void doc_final_check(file_recovery *rec);

static int doc_header_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  ole_header h;
  if (read_size < OLE_HEADER_SIZE || !ole_header_valid(block, &h))
    return SIGNATURE_NO_MATCH;
  reset_file_recovery(fresh);
  fresh->extension = format_doc.extension;
  fresh->final_check = doc_final_check;
  fresh->rename_hook = nullptr;
  fresh->declared_size = ole_least_size(block, read_size, &h);
  const char *extension = ole_stream_extension(block, read_size);
  if (extension != nullptr) {
    if (strcmp(extension, "sdw") == 0) {
      if (block_has(block, read_size, "StarImpress"))
        extension = "sdd";
      else if (block_has(block, read_size, "StarDraw"))
        extension = "sda";
      else if (block_has(block, read_size, "StarCalc"))
        extension = "sdc";
    }
    if (strcmp(extension, "wps") == 0 && block_has(block, read_size, "Microsoft Publisher"))
      extension = "pub";
    fresh->extension = extension;
    return SIGNATURE_MATCH;
  }
  for (const ole_stream_name &text : ole_block_texts) {
    if (block_has(block, read_size, text.name)) {
      fresh->extension = text.extension;
      return SIGNATURE_MATCH;
    }
  }
  return SIGNATURE_MATCH;
}

// Reads `length` bytes at stream offset `offset`; false on any failure.
static bool ole_read_at(fragment_reader *reader, uint64_t offset, unsigned char *buffer, uint64_t length)
{
  return fragment_reader_seek(reader, 0, READER_SEEK_SET) == 1 && reader_skip(reader, offset) &&
         fragment_reader_read(reader, buffer, 1, length) == length;
}

// The whole FAT (fat_sectors x sector size bytes), read through the DIFAT;
// null when a sector cannot be read. The DIFAT chain ends on a free or
// end-of-chain link or after the declared number of sectors, so a loop in it
// cannot keep it going.
static unsigned char *ole_load_fat(const ole_header *h, const unsigned char *header, fragment_reader *reader)
{
  const uint64_t sector_size = ole_sector_size(h);
  const uint64_t per_sector = sector_size / 4;
  // A FAT cannot be larger than the carved data that holds it.
  if ((uint64_t)h->fat_sectors * sector_size > reader->length)
    return nullptr;
  const uint64_t difat_count = OLE_HEADER_DIFAT_ENTRIES + (uint64_t)h->difat_sectors * per_sector;
  uint32_t *difat = (uint32_t *)checked_malloc(difat_count * 4);
  if (difat == nullptr)
    return nullptr;
  // Entries the chain never filled name no sector: reading one fails.
  for (uint64_t i = 0; i < difat_count; i++)
    difat[i] = OLE_FREE_SECTOR;
  for (unsigned int i = 0; i < OLE_HEADER_DIFAT_ENTRIES; i++)
    difat[i] = read_le32(header, OLE_HEADER_SIZE, OLE_HEADER_DIFAT + 4 * i).value_or(0);
  unsigned char *sector_buffer = (unsigned char *)checked_malloc(sector_size);
  bool ok = sector_buffer != nullptr;
  uint32_t next = h->first_difat;
  uint64_t filled = OLE_HEADER_DIFAT_ENTRIES;
  for (uint32_t n = 0; ok && n < h->difat_sectors && next != OLE_FREE_SECTOR && next != OLE_END_OF_CHAIN; n++) {
    if (!ole_read_at(reader, ole_sector_offset(h, next), sector_buffer, sector_size)) {
      ok = false;
      break;
    }
    for (uint64_t i = 0; i < per_sector; i++)
      difat[filled + i] = read_le32(sector_buffer, sector_size, 4 * i).value_or(0);
    next = difat[filled + per_sector - 1];
    difat[filled + per_sector - 1] = OLE_FREE_SECTOR;
    filled += per_sector - 1;
  }
  free(sector_buffer);
  unsigned char *fat = nullptr;
  if (ok) {
    fat = (unsigned char *)checked_malloc((size_t)h->fat_sectors * sector_size);
    // A DIFAT sector's last entry links to the next one, so FAT sector k
    // sits at index k of the compacted list.
    for (uint32_t k = 0; fat != nullptr && k < h->fat_sectors; k++) {
      if (k >= filled || !ole_read_at(reader, ole_sector_offset(h, difat[k]), fat + (uint64_t)k * sector_size,
                                      sector_size)) {
        free(fat);
        fat = nullptr;
        break;
      }
    }
  }
  free(difat);
  return fat;
}

// The directory of a file of `used` sectors, followed through the FAT for at
// most that many sectors: a stream may not start past the FAT's sectors nor
// be longer than the file.
// Streams under the mini-stream cutoff live in the mini stream, whose
// 64-byte sectors outnumber the FAT's, so only their size is bounded.
static bool ole_directory_fits(const ole_header *h, const unsigned char *fat, uint64_t fat_entries,
                               fragment_reader *reader, uint64_t used)
{
  const uint64_t size = (used + 1) << h->shift;
  const uint64_t sector_size = ole_sector_size(h);
  unsigned char *sector_buffer = (unsigned char *)checked_malloc(sector_size);
  bool ok = sector_buffer != nullptr;
  uint32_t sector = h->first_directory;
  for (uint64_t step = 0; ok && step < used && sector != OLE_END_OF_CHAIN; step++) {
    if (sector >= fat_entries || !ole_read_at(reader, ole_sector_offset(h, sector), sector_buffer, sector_size)) {
      ok = false;
      break;
    }
    for (uint64_t at = 0; at + OLE_ENTRY_SIZE <= sector_size; at += OLE_ENTRY_SIZE) {
      const unsigned char *entry = sector_buffer + at;
      if (entry[OLE_ENTRY_TYPE] == OLE_ENTRY_TYPE_EMPTY)
        break;
      const uint32_t start = read_le32(entry, OLE_ENTRY_SIZE, OLE_ENTRY_START).value_or(0);
      const uint32_t length = read_le32(entry, OLE_ENTRY_SIZE, OLE_ENTRY_SIZE_FIELD).value_or(0);
      if (start == 0 || length == 0)
        continue;
      const bool in_fat_sectors = entry[OLE_ENTRY_TYPE] == OLE_ENTRY_TYPE_ROOT || length >= h->mini_cutoff;
      if ((in_fat_sectors && start > fat_entries) || length > size) {
        ok = false;
        break;
      }
    }
    if (!ok)
      break;
    sector = read_le32(fat, fat_entries * 4, (uint64_t)sector * 4).value_or(0);
  }
  free(sector_buffer);
  return ok;
}

static void doc_final_check(file_recovery *rec)
{
  unsigned char header[OLE_HEADER_SIZE];
  ole_header h;
  if (rec->reader == nullptr || fragment_reader_seek(rec->reader, 0, READER_SEEK_SET) != 1 ||
      fragment_reader_read(rec->reader, header, 1, sizeof(header)) != sizeof(header)) {
    rec->file_size = 0;
    return;
  }
  ole_read_header(header, &h);
  if ((h.shift != OLE_SHIFT_512 && h.shift != OLE_SHIFT_4096) || !ole_counts_valid(&h)) {
    rec->file_size = 0;
    return;
  }
  unsigned char *fat = ole_load_fat(&h, header, rec->reader);
  if (fat == nullptr) {
    rec->file_size = 0;
    return;
  }
  const uint64_t sector_size = ole_sector_size(&h);
  const uint64_t fat_entries = (uint64_t)h.fat_sectors * sector_size / 4;
  // Trailing free sectors are not part of the file; the last FAT sector
  // itself is always counted as used.
  const uint64_t last_sector_first = fat_entries - sector_size / 4;
  uint64_t used = fat_entries;
  while (used - 1 > last_sector_first && read_le32(fat, fat_entries * 4, (used - 1) * 4).value_or(0) == OLE_FREE_SECTOR)
    used--;
  const uint64_t fat_size = (used + 1) << h.shift;
  if (rec->file_size >= fat_size) {
    rec->file_size = fat_size;
    if (!ole_directory_fits(&h, fat, fat_entries, rec->reader, used))
      rec->file_size = 0;
  }
  free(fat);
}

static void register_doc(format_stats *stats)
{
  register_signature(0, ole_magic, sizeof(ole_magic), doc_header_check, stats);
}
