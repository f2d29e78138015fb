/*
 * Carves QuickTime, MP4, 3GP and JPEG 2000 files by following their chain of top-level atoms, each
 * a big-endian size and a four-letter type. The header check steps over leading atoms until one
 * tells the extension, then records where that atom ends. The block check goes on from there, and
 * calculated_file_size carries the place from block to block.
 */
#include <cstring>

#include "base/alloc.h"
#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_mov(format_stats *stats);

const format_descriptor format_mov = {
    .extension = "mov",
    .description = "mov/mp4/3gp/3g2/jp2",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_mov,
};

enum {
  ATOM_HEADER = 8,
  ATOM_HEADER_MAX = 0x40000000,
  ATOM_WALK_MAX = 0x3FFFFFFF,
  ATOM_SMALL_MAX = 256,
  ATOM_MOVIE_MAX = 0x1000000,
};

// The atom types the walk steps over; a file ends at any other.
static const char *const mov_known_atoms[] = {"cmov", "cmvd", "dcom", "free", "ftyp", "jp2h", "mdat", "mdia",
                                              "moov", "PICT", "pnot", "skip", "stbl", "trak", "uuid", "wide"};
// The header check is keyed on these at offset 4: the known atoms but "uuid",
// and the JPEG 2000 signature box.
static const char *const mov_header_atoms[] = {"cmov", "cmvd", "dcom", "free", "ftyp", "jp2h", "mdat", "mdia",
                                               "moov", "PICT", "pnot", "skip", "stbl", "trak", "wide", "jP  "};

struct mov_brand {
  const char *brand;
  const char *extension;
};

// Looked for in this order anywhere in the "ftyp" payload.
static const mov_brand mov_brands[] = {
    {"isom", "mp4"}, {"mp41", "mp4"}, {"mp42", "mp4"}, {"mmp4", "mp4"}, {"M4A", "mp4"}, {"M4B", "mp4"},
    {"M4P", "mp4"},  {"3gp", "3gp"},  {"3g2", "3g2"},  {"jp2", "jp2"},  {"qt", "mov"},
};

// Reads four bytes at `type` and no terminator, so the caller must have them in the block.
static bool is_atom(const unsigned char *type, const char *name)
{
  return memcmp(type, name, 4) == 0;
}

static bool is_known_atom(const unsigned char *type)
{
  for (const char *name : mov_known_atoms)
    if (is_atom(type, name))
      return true;
  return false;
}

// The table's order decides, not the payload's: "qt" followed by "isom" gives mp4. Null means that
// no listed brand was found.
static const char *mov_brand_extension(const unsigned char *payload, uint64_t length)
{
  for (const mov_brand &brand : mov_brands)
    if (find_bytes(payload, length, brand.brand, strlen(brand.brand)) != nullptr)
      return brand.extension;
  return nullptr;
}

static int mov_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec);

static int mov_header_check(const unsigned char *block, unsigned int size, unsigned int /*safe_header_only*/,
                            const file_recovery *current, file_recovery *fresh)
{
  // The atom the movie being carved expects next continues it.
  if (is_carving(current, &format_mov) && current->calculated_file_size == current->file_size)
    return SIGNATURE_NO_MATCH;
  uint64_t start = 0;
  // The strict comparison leaves at least one byte after the atom's header, so the "ftyp" payload
  // below is never empty.
  while (start + ATOM_HEADER < size) {
    const uint64_t atom_size = read_be32(block, size, start).value_or(0);
    const unsigned char *type = block + start + 4;
    // A size below 8 would not even cover the atom's own header, and 0 would keep the loop in
    // place.
    if (atom_size < ATOM_HEADER || atom_size > ATOM_HEADER_MAX)
      return SIGNATURE_NO_MATCH;
    const char *extension = nullptr;
    if (is_atom(type, "pnot") || is_atom(type, "wide")) {
      if (atom_size > ATOM_SMALL_MAX)
        return SIGNATURE_NO_MATCH;
      extension = "mov";
    } else if (is_atom(type, "moov")) {
      if (atom_size > ATOM_MOVIE_MAX)
        return SIGNATURE_NO_MATCH;
      extension = "mov";
    } else if (is_atom(type, "ftyp")) {
      const uint64_t payload = start + ATOM_HEADER;
      // Bounded by the atom and by the block, so a brand is not picked up from the next atom or
      // read past the data.
      extension = mov_brand_extension(block + payload, min_u64(atom_size - ATOM_HEADER, size - payload));
    } else if (is_atom(type, "mdat")) {
      extension = "mov";
    }
    if (extension != nullptr) {
      reset_file_recovery(fresh);
      fresh->extension = extension;
      // The size so far ends after the deciding atom. A 12-byte "jP  " box followed by a 20-byte
      // "ftyp" with brand "jp2" gives 32, where the block check looks for the next atom.
      fresh->calculated_file_size = start + atom_size;
      fresh->block_check = mov_block_check;
      fresh->final_check = final_check_size;
      return SIGNATURE_MATCH;
    }
    // Atoms that tell no extension, among them an "ftyp" without a listed brand, are stepped over.
    start += atom_size;
  }
  return SIGNATURE_NO_MATCH;
}

// Top-level atoms one after the other; the file ends at the first atom of an
// unknown type or an impossible size.
static int mov_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec)
{
  uint64_t position = 0;
  for (;;) {
    // The position is worked out again from calculated_file_size on each turn, so an atom larger
    // than the buffer is skipped by waiting for later blocks.
    const walk_place place = walk_locate(rec, buffer_size, ATOM_HEADER, &position);
    if (place == WALK_AHEAD)
      return BLOCK_CONTINUE;
    if (place == WALK_BEHIND)
      return BLOCK_END;
    const uint64_t atom_size = read_be32(buffer, buffer_size, position).value_or(0);
    const unsigned char *type = buffer + position + 4;
    if (atom_size < ATOM_HEADER || atom_size > ATOM_WALK_MAX || !is_known_atom(type))
      return BLOCK_END;
    rec->calculated_file_size += atom_size;
  }
}

static void register_mov(format_stats *stats)
{
  // The type follows the four-byte size, hence offset 4; the block handed to the check starts at
  // the size.
  for (const char *type : mov_header_atoms)
    register_signature(4, type, 4, mov_header_check, stats);
}
