// Windows executables. A PE image's size is the farthest end of what its
// headers place in the file: section data, relocations and the COFF symbol
// table with the string table that follows it. A plain DOS program is taken
// only when a COFF image follows its stub.
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_exe(format_stats *stats);

const format_descriptor format_exe = {
    .extension = "exe",
    .description = "MS Windows executable",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_exe,
};

static const unsigned char exe_magic[2] = {'M', 'Z'};
static const unsigned char pe_magic[4] = {'P', 'E', 0, 0};
static const unsigned char coff_i386[2] = {0x4C, 0x01};

// The MZ_ offsets count from the start of the file, the PE_ offsets from the "PE" mark and the
// SECTION_ offsets from the start of a section's table entry. Sizes, limits and flag bits are
// mixed in with them.
enum {
  MZ_LAST_PAGE_BYTES = 2,
  MZ_PAGE_COUNT = 4,
  MZ_MIN_EXTRA = 10,
  MZ_MAX_EXTRA = 12,
  MZ_PE_OFFSET = 60,
  MZ_PAGE = 512,
  PE_SECTION_COUNT = 6,
  PE_SYMBOL_TABLE = 12,
  PE_SYMBOL_COUNT = 16,
  PE_OPTIONAL_SIZE = 20,
  PE_CHARACTERISTICS = 22,
  PE_HEADER_SIZE = 24,
  PE_EXECUTABLE_IMAGE = 0x0002,
  PE_LIBRARY = 0x2000,
  SECTION_ENTRY = 40,
  SECTION_VIRTUAL_ADDRESS = 12,
  SECTION_RAW_SIZE = 16,
  SECTION_RAW_POINTER = 20,
  SECTION_RELOCATIONS = 24,
  SECTION_RELOCATION_COUNT = 32,
  SECTION_RAW_ALIGNMENT = 32,
  COFF_RELOCATION = 10,
  COFF_SYMBOL = 18,
  COFF_MAX_SYMBOLS = 65535,
  COFF_STRING_TABLE_LENGTH = 4,
};

// The size so far ends at the symbol table; the string table's length, its
// first field, is added once the walk reaches it, then the size rules.
static int exe_string_table_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec)
{
  uint64_t position = 0;
  const walk_place place = walk_locate(rec, buffer_size, COFF_STRING_TABLE_LENGTH, &position);
  if (place == WALK_AHEAD)
    return BLOCK_CONTINUE;
  // When the position is already behind the buffer the length can't be read, and the size stays at
  // the end of the symbol table.
  if (place == WALK_IN_BUFFER) {
    const uint32_t length = read_le32(buffer, buffer_size, position).value_or(0);
    // The stored length includes its own four bytes, so a smaller value describes no table and
    // adds nothing.
    if (length >= COFF_STRING_TABLE_LENGTH)
      rec->calculated_file_size += length;
  }
  // The length must be added just once, so later blocks go straight to the size rule. It is also
  // called here because the file may end inside this very block.
  rec->block_check = block_check_size;
  return block_check_size(buffer, buffer_size, rec);
}

// ---- Renaming a written executable after its version resource ----

enum {
  // The PE header and the section table entries up to ".rsrc" must lie within these first bytes,
  // or the file keeps its name.
  EXE_RENAME_HEAD = 4096,
  RESOURCE_TYPE_VERSION = 16,
  RESOURCE_LEVELS = 3,
  RESOURCE_MAX_ENTRIES = 1024,
  RESOURCE_DIRECTORY = 16,
  RESOURCE_NAMED_COUNT = 12,
  RESOURCE_ID_COUNT = 14,
  RESOURCE_ENTRY = 8,
  RESOURCE_SUBDIRECTORY = 0x80000000U,
  RESOURCE_DATA_ENTRY = 16,
  VERSION_MAX_SIZE = 1 << 20,
  VERSION_BLOCK_HEAD = 6,  // length, value length, type; the UTF-16 key follows
};

// A short read counts as failure, so callers never work on a partly filled buffer.
static bool read_at(FILE *file, uint64_t offset, unsigned char *out, size_t length)
{
  return fseeko(file, (off_t)offset, SEEK_SET) == 0 && fread(out, 1, length, file) == length;
}

// Where the ".rsrc" section's data starts in the file and its virtual address.
static bool find_resource_section(const unsigned char *head, uint32_t size, uint32_t *pointer, uint32_t *address)
{
  // An unreadable offset becomes 0, where the "PE" comparison then fails on the "MZ" mark.
  const uint32_t pe = read_le32(head, size, MZ_PE_OFFSET).value_or(0);
  if (!span_fits(size, pe, PE_HEADER_SIZE) || memcmp(head + pe, pe_magic, sizeof(pe_magic)) != 0)
    return false;
  const unsigned int sections = read_le16(head, size, pe + PE_SECTION_COUNT).value_or(0);
  // The section table follows the optional header, whose size varies. With the mark at 128 and an
  // optional header of 224 bytes, the table starts at 128 + 24 + 224 = 376.
  const uint64_t table = (uint64_t)pe + PE_HEADER_SIZE + read_le16(head, size, pe + PE_OPTIONAL_SIZE).value_or(0);
  static const unsigned char rsrc_name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
  for (unsigned int i = 0; i < sections; i++) {
    const uint64_t entry = table + (uint64_t)i * SECTION_ENTRY;
    if (!span_fits(size, entry, SECTION_ENTRY))
      return false;
    // All eight bytes are compared, zeros included, so a longer name that begins with ".rsrc" is
    // not taken.
    if (memcmp(head + entry, rsrc_name, sizeof(rsrc_name)) == 0) {
      *pointer = read_le32(head, size, entry + SECTION_RAW_POINTER).value_or(0);
      *address = read_le32(head, size, entry + SECTION_VIRTUAL_ADDRESS).value_or(0);
      return true;
    }
  }
  return false;
}

// Follows the resource tree: the version type at the first level, then the
// first name and the first language, to the version resource's data entry.
static bool find_version_resource(FILE *file, uint32_t section, uint32_t *address, uint32_t *length)
{
  // Offsets inside the tree count from the start of the resource section, so the section's file
  // position is added at each read.
  uint64_t directory = 0;
  for (unsigned int level = 0; level < RESOURCE_LEVELS; level++) {
    unsigned char head[RESOURCE_DIRECTORY];
    if (!read_at(file, section + directory, head, sizeof(head)))
      return false;
    // Named entries and numbered entries form one array after the directory head, so their counts
    // are added. The cap below bounds the reads a damaged count could cause.
    unsigned int count = read_le16(head, sizeof(head), RESOURCE_NAMED_COUNT).value_or(0) + read_le16(head, sizeof(head), RESOURCE_ID_COUNT).value_or(0);
    if (count > RESOURCE_MAX_ENTRIES)
      count = RESOURCE_MAX_ENTRIES;
    bool found = false;
    for (unsigned int i = 0; i < count && !found; i++) {
      unsigned char entry[RESOURCE_ENTRY];
      if (!read_at(file, section + directory + RESOURCE_DIRECTORY + (uint64_t)i * RESOURCE_ENTRY, entry, sizeof(entry)))
        return false;
      const uint32_t name = read_le32(entry, sizeof(entry), 0).value_or(0);
      const uint32_t target = read_le32(entry, sizeof(entry), 4).value_or(0);
      const bool subdirectory = (target & RESOURCE_SUBDIRECTORY) != 0;
      // The type matters at the first level alone; below it the first entry of the right kind is
      // taken, whatever its name or language.
      if (level == 0 && name != RESOURCE_TYPE_VERSION)
        continue;
      // The first two levels must lead to another directory and the third to a data entry. An
      // entry of the other kind is passed over, which also keeps the depth fixed at three even if
      // the offsets form a loop.
      if (subdirectory != (level + 1 < RESOURCE_LEVELS))
        continue;
      found = true;
      // The top bit is just the directory flag: 0x80000030 leads to offset 0x30.
      directory = target & ~RESOURCE_SUBDIRECTORY;
    }
    if (!found)
      return false;
  }
  // The address in a data entry is a virtual one, not a file offset; the caller converts it with
  // the section's own address.
  unsigned char data[RESOURCE_DATA_ENTRY];
  if (!read_at(file, section + directory, data, sizeof(data)))
    return false;
  *address = read_le32(data, sizeof(data), 0).value_or(0);
  *length = read_le32(data, sizeof(data), 4).value_or(0);
  return true;
}

// Rounds up to a multiple of four: 13 becomes 16, and 16 stays 16.
static uint64_t align4(uint64_t offset)
{
  return (offset + 3) & ~(uint64_t)3;
}

// Whether the block at `block` carries the UTF-16 key `key`, and where its
// value (or its first child) starts.
static bool version_key(const unsigned char *data, uint64_t size, uint64_t block, const char *key, uint64_t *value)
{
  // For "VS_VERSION_INFO" at block 0 the key starts at 6 and takes 16 two-byte units with its
  // zero, ending at 38, so the value starts at 40.
  uint64_t at = block + VERSION_BLOCK_HEAD;
  for (const char *c = key;; c++) {
    // The terminating zero is compared as well, so a key that merely begins with the wanted text
    // does not match.
    if (!span_fits(size, at, 2) || read_le16(data, size, at).value_or(0) != (unsigned char)*c)
      return false;
    at += 2;
    if (*c == '\0')
      break;
  }
  *value = align4(at);
  return true;
}

// The children of the block at `block` (its own length bounds them).
struct version_children {
  uint64_t next;
  uint64_t end;
};

static version_children children_of(const unsigned char *data, uint64_t size, uint64_t block, uint64_t first)
{
  // The end is cut to the data's size, so a child checked against it also lies inside the data. An
  // unreadable length gives an empty range.
  uint64_t end = block + read_le16(data, size, block).value_or(0);
  if (end > size)
    end = size;
  return {first, end};
}

// The next child block, or false when none is left; a child shorter than its
// head ends the walk.
static bool next_child(const unsigned char *data, uint64_t size, version_children *children, uint64_t *child)
{
  if (!span_fits(children->end, children->next, VERSION_BLOCK_HEAD))
    return false;
  const uint16_t length = read_le16(data, size, children->next).value_or(0);
  // A length of 0 would leave the walk on the same child forever.
  if (length < VERSION_BLOCK_HEAD)
    return false;
  *child = children->next;
  // Padding to four bytes is not counted in a child's length. The result may pass the end, and the
  // next call then reports that no child is left.
  children->next = align4(children->next + length);
  return true;
}

// Returns the offset of the UTF-16 name within the data. 0 can mean "none" because a value always
// lies behind its block's head.
uint64_t exe_original_filename(const unsigned char *data, uint64_t size)
{
  uint64_t fixed = 0;
  if (!version_key(data, size, 0, "VS_VERSION_INFO", &fixed))
    return 0;
  // The children of the root follow its binary value, whose length in bytes is the second field.
  // With the value at 40 and a length of 52, they start at 92.
  version_children top = children_of(data, size, 0, align4(fixed + read_le16(data, size, 2).value_or(0)));
  uint64_t info = 0;
  while (next_child(data, size, &top, &info)) {
    uint64_t tables_start = 0;
    if (!version_key(data, size, info, "StringFileInfo", &tables_start))
      continue;
    version_children tables = children_of(data, size, info, tables_start);
    uint64_t table = 0;
    // There may be one table per language; they are tried in order until one holds the name.
    while (next_child(data, size, &tables, &table)) {
      // The table's key is its language and code page in eight hex digits.
      version_children strings = children_of(data, size, table, align4(table + VERSION_BLOCK_HEAD + 9 * 2));
      uint64_t string = 0;
      uint64_t value = 0;
      // Rounding up can put the value at or past the end of the data, hence the check against the
      // size.
      while (next_child(data, size, &strings, &string))
        if (version_key(data, size, string, "OriginalFilename", &value) && value < size)
          return value;
    }
  }
  return 0;
}

// Works on the finished file by its name and reads it afresh. If any step fails, the vector stays
// empty or no name is found, and the file keeps its name.
void exe_rename_hook(const char *filename)
{
  FILE *file = fopen(filename, "rb");
  if (file == nullptr)
    return;
  unsigned char head[EXE_RENAME_HEAD];
  const size_t got = fread(head, 1, sizeof(head), file);
  uint32_t section = 0;
  uint32_t section_address = 0;
  uint32_t address = 0;
  uint32_t length = 0;
  std::vector<unsigned char> version;
  // The last condition keeps the unsigned subtraction below from wrapping round.
  if (find_resource_section(head, (uint32_t)got, &section, &section_address) &&
      find_version_resource(file, section, &address, &length) && address >= section_address) {
    version.resize(length < VERSION_MAX_SIZE ? length : VERSION_MAX_SIZE);
    // Turns the virtual address into a file offset: with section data at 0x400, section address
    // 0x3000 and resource address 0x3060, the read starts at 0x460.
    if (!read_at(file, (uint64_t)section + (address - section_address), version.data(), version.size()))
      version.clear();
  }
  fclose(file);
  const uint64_t name = exe_original_filename(version.data(), version.size());
  if (name != 0)
    rename_from_embedded_name_utf16(filename, version.data(), (unsigned int)version.size(), (unsigned int)name, 0);
}

// ---- Header checks ----

static int pe_header_check(const unsigned char *block, unsigned int read_size, uint32_t pe, file_recovery *fresh)
{
  // Libraries and images not marked executable are refused: 0x0102 passes, while 0x2102 has the
  // library bit set and does not.
  const uint16_t characteristics = read_le16(block, read_size, pe + PE_CHARACTERISTICS).value_or(0);
  if ((characteristics & PE_LIBRARY) != 0 || (characteristics & PE_EXECUTABLE_IMAGE) == 0)
    return SIGNATURE_NO_MATCH;
  uint64_t size = 0;
  const unsigned int sections = read_le16(block, read_size, pe + PE_SECTION_COUNT).value_or(0);
  const uint64_t table = (uint64_t)pe + PE_HEADER_SIZE + read_le16(block, read_size, pe + PE_OPTIONAL_SIZE).value_or(0);
  for (unsigned int i = 0; i < sections; i++) {
    const uint64_t entry = table + (uint64_t)i * SECTION_ENTRY;
    // Entries beyond the block that was read can't be examined; the size found so far then stands.
    if (!span_fits(read_size, entry, SECTION_ENTRY))
      break;
    const uint32_t raw_size = read_le32(block, read_size, entry + SECTION_RAW_SIZE).value_or(0);
    // A raw size that is not a multiple of 32 is taken as damaged and does not count towards the
    // end.
    if (raw_size != 0 && raw_size % SECTION_RAW_ALIGNMENT == 0) {
      const uint64_t end = (uint64_t)read_le32(block, read_size, entry + SECTION_RAW_POINTER).value_or(0) + raw_size;
      // Sections need not be stored in table order, so the farthest end is kept rather than the
      // last. Data at 0x400 of size 0x200 ends at 0x600.
      size = end > size ? end : size;
    }
    const uint16_t relocations = read_le16(block, read_size, entry + SECTION_RELOCATION_COUNT).value_or(0);
    if (relocations != 0) {
      const uint64_t end = read_le32(block, read_size, entry + SECTION_RELOCATIONS).value_or(0) + (uint64_t)COFF_RELOCATION * relocations;
      size = end > size ? end : size;
    }
  }
  bool ends_with_symbols = false;
  const uint32_t symbols = read_le32(block, read_size, pe + PE_SYMBOL_COUNT).value_or(0);
  if (symbols >= 1 && symbols <= COFF_MAX_SYMBOLS) {
    // Ten symbols at 1536 end at 1536 + 10 * 18 = 1716.
    const uint64_t end = read_le32(block, read_size, pe + PE_SYMBOL_TABLE).value_or(0) + (uint64_t)COFF_SYMBOL * symbols;
    // The string table directly follows the symbols, so it can extend the file just when the
    // symbols reach the farthest end. If section data ends later, its end is the size.
    ends_with_symbols = end >= size;
    size = ends_with_symbols ? end : size;
  }
  accept_sized_header(fresh, &format_exe, size);
  if (ends_with_symbols)
    fresh->block_check = exe_string_table_block_check;
  fresh->rename_hook = exe_rename_hook;
  return SIGNATURE_MATCH;
}

static int exe_header_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  const uint16_t last_page_bytes = read_le16(block, read_size, MZ_LAST_PAGE_BYTES).value_or(0);
  const uint16_t pages = read_le16(block, read_size, MZ_PAGE_COUNT).value_or(0);
  // Two letters match by chance very often, so the header must also be consistent: no more than
  // 512 bytes in the last page, at least one page, and a minimum of extra memory not above the
  // maximum.
  if (last_page_bytes > MZ_PAGE || pages == 0 ||
      read_le16(block, read_size, MZ_MIN_EXTRA).value_or(0) > read_le16(block, read_size, MZ_MAX_EXTRA).value_or(0))
    return SIGNATURE_NO_MATCH;
  const uint32_t pe = read_le32(block, read_size, MZ_PE_OFFSET).value_or(0);
  if (pe != 0 && span_fits(read_size, pe, PE_HEADER_SIZE) && memcmp(block + pe, pe_magic, sizeof(pe_magic)) == 0)
    return pe_header_check(block, read_size, pe, fresh);
  // The page count includes a partly used last page. Three pages with 100 bytes in the last give
  // 1536 - 412 = 1124; a last page value of 0 means that page is full.
  uint64_t image_end = (uint64_t)pages * MZ_PAGE;
  if (last_page_bytes != 0)
    image_end -= MZ_PAGE - last_page_bytes;
  // The COFF mark must stand exactly where the DOS image ends, and within the block that was read.
  if (!span_fits(read_size, image_end, sizeof(coff_i386)) || memcmp(block + image_end, coff_i386, sizeof(coff_i386)) != 0)
    return SIGNATURE_NO_MATCH;
  return accept_header(fresh, &format_exe);
}

static void register_exe(format_stats *stats)
{
  register_signature(0, exe_magic, sizeof(exe_magic), exe_header_check, stats);
}
