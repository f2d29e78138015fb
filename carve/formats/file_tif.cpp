/*
 * Recognises TIFF pictures and raw formats built on TIFF, names them from their tags, and works
 * out their length after carving. The header check only picks the extension and date. The final
 * check then walks the tree of directories in the carved data, following both the next-directory
 * chain and the pointers to sub-directories, and keeps the furthest byte that a directory, its
 * data, its strips or its thumbnail reaches. One walk record is shared by the whole recursion, so
 * the limit on directories holds for the file and not per branch.
 */
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"
#include "carve/fragment_reader.h"

const format_descriptor format_tif = {
    .extension = "tif",
    .description = "Tag Image File Format and some raw file formats (pef/nef/dcr/sr2/cr2)",
    .max_filesize = 0xC800000ULL,
    .lists = FORMAT_IN_SHORT_LIST | FORMAT_IN_PICTURE_LIST,
    .register_signatures = register_tif,
};

static const unsigned char tif_big_endian[4] = {'M', 'M', 0x00, 0x2A};
static const unsigned char tif_little_endian[4] = {'I', 'I', 0x2A, 0x00};

enum {
  TIFF_TAG_MAKE = 0x010F,
  TIFF_TAG_STRIP_OFFSETS = 0x0111,
  TIFF_TAG_STRIP_BYTE_COUNTS = 0x0117,
  TIFF_TAG_SUB_DIRECTORIES = 0x014A,
  TIFF_TAG_PRIVATE_DIRECTORY = 0x8290,
  TIFF_TAG_DNG_VERSION = 0xC612,
  TIFF_TYPE_SHORT = 3,
  TIFF_TYPE_LONG = 4,
  TIFF_DIRECTORY_READ = 8192,
  TIFF_MAX_DEPTH = 4,
  TIFF_MAX_CHAIN = 16,
  TIFF_MAX_SUB_DIRECTORIES = 24,
  // Real pictures hold a few dozen directories; a crafted one could make the
  // walk read for ever without this.
  TIFF_DIRECTORY_BUDGET = 256,
  TIFF_ARRAY_CHUNK = 1024,
};

struct tiff_make_name {
  const char *make;  // compared with its terminating zero
  const char *extension;
};

// Comparing the terminating zero as well keeps "SONY" and "SONY " apart, whatever their order
// here. The longest name has 19 characters, so 20 bytes cover each comparison.
static const tiff_make_name tiff_make_names[] = {
    {"PENTAX Corporation ", "pef"}, {"PENTAX             ", "pef"}, {"NIKON CORPORATION", "nef"},
    {"Kodak", "dcr"},               {"SONY", "sr2"},                {"SONY ", "arw"},
};

// The more specific evidence comes first: the CR2 mark after the 8-byte TIFF header, then the DNG
// tag, then the maker. A DNG file that also names its camera maker is therefore still called dng.
static const char *tif_name_from_tags(const unsigned char *block, unsigned int size)
{
  if (size > 10 && block[8] == 'C' && block[9] == 'R' && block[10] == 0x02)
    return "cr2";
  uint32_t value = 0;
  if (find_tiff_tag(block, size, TIFF_TAG_DNG_VERSION, &value))
    return "dng";
  if (find_tiff_tag(block, size, TIFF_TAG_MAKE, &value) && span_fits(size, value, 20)) {
    for (const tiff_make_name &name : tiff_make_names)
      if (memcmp(block + value, name.make, strlen(name.make) + 1) == 0)
        return name.extension;
  }
  return format_tif.extension;
}

static void tif_final_check(file_recovery *rec);

static int tif_header_check(const unsigned char *block, unsigned int size, unsigned int /*safe_header_only*/,
                            const file_recovery * /*current*/, file_recovery *fresh)
{
  reset_file_recovery(fresh);
  fresh->extension = tif_name_from_tags(block, size);
  // Must follow the reset, as must the other fields set here.
  fresh->final_check = tif_final_check;
  fresh->time = tiff_date(block, size);
  return SIGNATURE_MATCH;
}

// One directory walk: the reader, the byte order and the budget that ends a
// looping or exploding chain of directories.
struct tiff_walk {
  fragment_reader *reader;
  bool big_endian;
  unsigned int visited_count;
  // Offsets of the directories entered so far, filled up to visited_count and not removed when a
  // directory is done.
  uint32_t visited[TIFF_DIRECTORY_BUDGET];
  // Set when the budget or memory runs out. It turns the results of all enclosing directories into
  // 0, so a partial walk is not mistaken for a complete one.
  bool exhausted;
};

struct tiff_entry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  uint32_t value;
  unsigned char field[4];  // the raw value field, for values held inline
};

// Bytes per element of a TIFF field type; an unlisted type counts as one byte.
static uint64_t tiff_element_size(uint16_t type)
{
  switch (type) {
  case 3:
  case 8:
    return 2;
  case 4:
  case 9:
  case 11:
    return 4;
  case 5:
  case 10:
  case 12:
    return 8;
  default:
    return 1;
  }
}

static uint64_t tiff_data_size(const tiff_entry *entry)
{
  return tiff_element_size(entry->type) * entry->count;
}

// Offsets above INT32_MAX are refused before the cast, which could otherwise turn them negative.
static bool tiff_seek(tiff_walk *walk, uint64_t offset)
{
  return offset <= INT32_MAX && fragment_reader_seek(walk->reader, (int32_t)offset, READER_SEEK_SET) == 1;
}

// Reads `length` bytes at file offset `offset`; false on any failure or short read.
static bool tiff_read_at(tiff_walk *walk, uint64_t offset, unsigned char *buffer, uint64_t length)
{
  return tiff_seek(walk, offset) && fragment_reader_read(walk->reader, buffer, 1, length) == length;
}

// Element `first` on of a SHORT or LONG array entry, `count` of them, inline or out of line.
static bool tiff_read_values(tiff_walk *walk, const tiff_entry *entry, uint64_t first, unsigned int count,
                             uint64_t *values)
{
  const uint64_t element = tiff_element_size(entry->type);
  // Room for one chunk of LONG values, so callers must not ask for more than TIFF_ARRAY_CHUNK at a
  // time.
  unsigned char raw[TIFF_ARRAY_CHUNK * 4];
  const unsigned char *source = raw;
  const uint64_t size = element * count;
  // The size of the entire array decides where it lives, not the part asked for. Two SHORT values
  // take 4 bytes and sit in the entry itself; three take 6 and sit at the offset in its value.
  if (tiff_data_size(entry) <= 4) {
    if (!span_fits(4, first * element, size))
      return false;
    source = entry->field + first * element;
  } else if (!tiff_read_at(walk, (uint64_t)entry->value + first * element, raw, size)) {
    return false;
  }
  for (unsigned int i = 0; i < count; i++)
    values[i] = element == 2 ? read_u16(source, size, i * 2, walk->big_endian).value_or(0)
                             : read_u32(source, size, i * 4, walk->big_endian).value_or(0);
  return true;
}

static bool tiff_is_array_type(uint16_t type)
{
  return type == TIFF_TYPE_SHORT || type == TIFF_TYPE_LONG;
}

// The furthest end of the pieces an offset entry and a length entry describe
// (strips, or the thumbnail). Multi-strip pictures give both as arrays.
// False when the arrays cannot be read.
static bool tiff_pieces_end(tiff_walk *walk, const tiff_entry *offsets, const tiff_entry *lengths, uint64_t *end)
{
  // A tag that was absent leaves a zeroed entry of type 0, which lands here and adds nothing
  // because its length is 0. Other types are taken as one plain offset and length.
  if (!tiff_is_array_type(offsets->type) || !tiff_is_array_type(lengths->type)) {
    if (lengths->value != 0)
      *end = max_u64(*end, (uint64_t)offsets->value + lengths->value);
    return true;
  }
  // Only complete pairs count: 10 offsets with 8 lengths give 8 pieces.
  const uint64_t pieces = offsets->count < lengths->count ? offsets->count : lengths->count;
  uint64_t starts[TIFF_ARRAY_CHUNK];
  uint64_t sizes[TIFF_ARRAY_CHUNK];
  for (uint64_t first = 0; first < pieces; first += TIFF_ARRAY_CHUNK) {
    const unsigned int count = (unsigned int)min_u64(TIFF_ARRAY_CHUNK, pieces - first);
    if (!tiff_read_values(walk, offsets, first, count, starts) || !tiff_read_values(walk, lengths, first, count, sizes))
      return false;
    for (unsigned int i = 0; i < count; i++)
      if (sizes[i] != 0)
        *end = max_u64(*end, starts[i] + sizes[i]);
  }
  return true;
}

// Records a directory before it is read, so a chain that leads back to it stops. A repeated offset
// and a spent budget both give false, but only the second marks the walk as exhausted.
static bool tiff_visit(tiff_walk *walk, uint32_t offset)
{
  for (unsigned int i = 0; i < walk->visited_count; i++)
    if (walk->visited[i] == offset)
      return false;
  if (walk->visited_count == TIFF_DIRECTORY_BUDGET) {
    walk->exhausted = true;
    return false;
  }
  walk->visited[walk->visited_count++] = offset;
  return true;
}

// The furthest offset that the directory at `offset`, its data and the
// directories it points to reach; 0 when the structure is broken.
static uint64_t tiff_directory_end(tiff_walk *walk, uint32_t offset, unsigned int depth, unsigned int chain);

// Walks the directories a pointer entry names; false when one of them is broken.
static bool tiff_walk_pointers(tiff_walk *walk, const tiff_entry *entry, unsigned int depth, uint64_t *end)
{
  const uint64_t size = tiff_data_size(entry);
  // Four bytes of data are held in the entry, so its value is itself the directory's offset.
  if (size == 4) {
    const uint64_t sub = tiff_directory_end(walk, entry->value, depth + 1, 0);
    *end = max_u64(*end, sub);
    return sub != 0;
  }
  // Nothing is followed here, yet the picture is not called broken. The limit also keeps the
  // offsets within raw, at 24 * 4 = 96 bytes.
  if (size < 4 || entry->count > TIFF_MAX_SUB_DIRECTORIES)
    return true;
  unsigned char raw[TIFF_MAX_SUB_DIRECTORIES * 4];
  if (!tiff_read_at(walk, entry->value, raw, (uint64_t)entry->count * 4))
    return false;
  for (uint32_t i = 0; i < entry->count; i++) {
    const uint64_t sub = tiff_directory_end(walk, read_u32(raw, sizeof(raw), i * 4, walk->big_endian).value_or(0), depth + 1, 0);
    if (sub == 0)
      return false;
    *end = max_u64(*end, sub);
  }
  return true;
}

// The furthest offset that the `got` bytes of the directory read at
// `offset`, its data and the directories it points to reach; 0 when broken.
static uint64_t tiff_entries_end(tiff_walk *walk, const unsigned char *directory, uint64_t got, uint32_t offset,
                                 unsigned int depth, unsigned int chain)
{
  if (got < 2)
    return 0;
  // The stated count is cut to the entries that fit in the bytes read. The four bytes after the
  // last entry, the next directory's offset, must be there too or the directory is broken.
  const uint64_t count = min_u64(read_u16(directory, got, 0, walk->big_endian).value_or(0), (got - 2) / TIFF_ENTRY_SIZE);
  const uint64_t next_field = 2 + count * TIFF_ENTRY_SIZE;
  if (count == 0 || !span_fits(got, next_field, 4))
    return 0;
  // The directory's own bytes belong to the file too: some writers put it last.
  uint64_t end = (uint64_t)offset + next_field + 4;
  tiff_entry strip_offsets = {};
  tiff_entry strip_lengths = {};
  tiff_entry thumb_offset = {};
  tiff_entry thumb_length = {};
  for (uint64_t i = 0; i < count; i++) {
    const uint64_t at = 2 + i * TIFF_ENTRY_SIZE;
    tiff_entry entry;
    entry.tag = read_u16(directory, got, at, walk->big_endian).value_or(0);
    entry.type = read_u16(directory, got, at + 2, walk->big_endian).value_or(0);
    entry.count = read_u32(directory, got, at + 4, walk->big_endian).value_or(0);
    entry.value = read_u32(directory, got, at + 8, walk->big_endian).value_or(0);
    memcpy(entry.field, directory + at + 8, 4);
    // A lone SHORT fills the first two bytes of the field. In big-endian order 00 05 00 00 would
    // read as 0x00050000 in 32 bits instead of 5.
    if (entry.type == TIFF_TYPE_SHORT && entry.count == 1)
      entry.value = read_u16(directory, got, at + 8, walk->big_endian).value_or(0);
    const uint64_t size = tiff_data_size(&entry);
    // Larger data lies outside the entry: a RATIONAL at offset 200 takes 8 bytes and reaches 208.
    if (size > 4)
      end = max_u64(end, (uint64_t)entry.value + size);
    // Offsets and lengths come in separate entries, so they are set aside until the loop has seen
    // both. Pointers need no partner and are followed at once.
    switch (entry.tag) {
    case TIFF_TAG_STRIP_OFFSETS:
      strip_offsets = entry;
      break;
    case TIFF_TAG_STRIP_BYTE_COUNTS:
      strip_lengths = entry;
      break;
    case TIFF_TAG_THUMBNAIL_OFFSET:
      thumb_offset = entry;
      break;
    case TIFF_TAG_THUMBNAIL_LENGTH:
      thumb_length = entry;
      break;
    case TIFF_TAG_SUB_DIRECTORIES:
    case TIFF_TAG_PRIVATE_DIRECTORY:
    case TIFF_TAG_EXIF_DIRECTORY:
      if (!tiff_walk_pointers(walk, &entry, depth, &end))
        return 0;
      break;
    default:
      break;
    }
  }
  if (!tiff_pieces_end(walk, &strip_offsets, &strip_lengths, &end) ||
      !tiff_pieces_end(walk, &thumb_offset, &thumb_length, &end))
    return 0;
  const uint32_t next = read_u32(directory, got, next_field, walk->big_endian).value_or(0);
  // A next offset of 0 ends the chain and yields 0, which leaves the maximum as it is. A broken
  // next directory is likewise ignored, unlike a broken sub-directory, which fails this one.
  return max_u64(end, tiff_directory_end(walk, next, depth, chain + 1));
}

static uint64_t tiff_directory_end(tiff_walk *walk, uint32_t offset, unsigned int depth, unsigned int chain)
{
  // Refuses offset 0, which means no directory, and odd offsets, since TIFF directories start on
  // even ones. The visit comes last, so a refused offset uses none of the budget.
  if (depth > TIFF_MAX_DEPTH || chain > TIFF_MAX_CHAIN || offset == 0 || (offset & 1) != 0 ||
      !tiff_visit(walk, offset))
    return 0;
  if (!tiff_seek(walk, offset))
    return 0;
  // Off the stack: the walk recurses through up to 85 directories.
  unsigned char *directory = (unsigned char *)checked_malloc(TIFF_DIRECTORY_READ);
  if (directory == nullptr) {
    walk->exhausted = true;
    return 0;
  }
  const uint64_t got = fragment_reader_read(walk->reader, directory, 1, TIFF_DIRECTORY_READ);
  const uint64_t end = tiff_entries_end(walk, directory, got, offset, depth, chain);
  free(directory);
  return walk->exhausted ? 0 : end;
}

static void tif_final_check(file_recovery *rec)
{
  if (rec->reader == nullptr || fragment_reader_seek(rec->reader, 0, READER_SEEK_SET) != 1)
    return;
  unsigned char header[8];
  if (fragment_reader_read(rec->reader, header, 1, sizeof(header)) != sizeof(header))
    return;
  uint64_t end = 0;
  const bool little = header[0] == 'I' && header[1] == 'I';
  if (little || (header[0] == 'M' && header[1] == 'M')) {
    tiff_walk *walk = (tiff_walk *)checked_malloc(sizeof(tiff_walk));
    if (walk == nullptr) {
      rec->file_size = 0;
      return;
    }
    walk->reader = rec->reader;
    walk->big_endian = !little;
    end = tiff_directory_end(walk, read_u32(header, sizeof(header), 4, walk->big_endian).value_or(0), 0, 0);
    free(walk);
  }
  // The structure reaches past what was carved, so part of the picture is missing and the size
  // becomes 0.
  if (end > rec->file_size) {
    rec->file_size = 0;
    return;
  }
  // These two keep the size they were carved with, even when the walk found a nearer end. For the
  // other extensions the walk decides, and an end of 0 from a broken structure makes the size 0.
  const bool keeps_carved_size = rec->extension != nullptr &&
                                 (strcmp(rec->extension, "arw") == 0 || strcmp(rec->extension, "dng") == 0);
  if (!keeps_carved_size)
    rec->file_size = end;
}

void register_tif(format_stats *stats)
{
  // One signature per byte order; the final check reads the order again from the carved file's
  // first two bytes.
  register_signature(0, tif_big_endian, sizeof(tif_big_endian), tif_header_check, stats);
  register_signature(0, tif_little_endian, sizeof(tif_little_endian), tif_header_check, stats);
}
