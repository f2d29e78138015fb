// OpenPGP data: encrypted messages, symmetric-key messages, secret-key
// exports and armour-free marker packets. Only packet framing, versions and
// algorithm numbers are looked at; nothing encrypted is interpreted.
#include <cstring>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"

static void register_gpg(format_stats *stats);

const format_descriptor format_gpg = {
    .extension = "gpg",
    .description = "OpenPGP/GPG (Partial support)",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_gpg,
};

static const unsigned char gpg_secret_key[1] = {0x95};
static const unsigned char gpg_symmetric_key[1] = {0x8C};
static const unsigned char gpg_public_key_session[1] = {0x85};
static const unsigned char gpg_marker[5] = {0xA8, 0x03, 'P', 'G', 'P'};

enum {
  PGP_NEW_FORMAT = 0x40,
  PGP_PACKET_MARK = 0x80,
  PGP_MAX_HEADS = 5,
  PGP_HEAD_MARGIN = 5,  // no head is read this close to the block's end
  PGP_CHAIN_HEAD = 8,
  PGP_TAG_SESSION_KEY = 1,
  PGP_TAG_SYMMETRIC_SESSION_KEY = 3,
  PGP_TAG_SYMMETRIC_DATA = 9,
  PGP_TAG_USER_ID = 13,
  PGP_TAG_PROTECTED_DATA = 18,
  PGP_SESSION_VERSION_OFFSET = 3,
  PGP_SESSION_ALGORITHM_OFFSET = 12,
  PGP_KEY_VERSION_OFFSET = 3,
  PGP_KEY_ALGORITHM_OFFSET = 8,
  PGP_SYMMETRIC_VERSION_OFFSET = 2,
  PGP_SYMMETRIC_CIPHER_OFFSET = 3,
  PGP_FIELDS_READ = 13,  // the farthest header field a rule looks at
};

// The new format keeps the tag in the low six bits, the old one in bits 2 to 5, above the length
// type: 0x85 gives 1 and 0x8C gives 3.
static unsigned int pgp_packet_tag(unsigned char first)
{
  return (first & PGP_NEW_FORMAT) != 0 ? first & 0x3F : (first >> 2) & 0x0F;
}

// Returns the length of the packet body and stores that of its head. Callers must test the head
// length: 0 there means no complete head was found, while a returned 0 may be a valid empty body.
static uint64_t pgp_packet_length(const unsigned char *data, uint64_t size, uint64_t offset, unsigned int *head_length)
{
  *head_length = 0;
  if (!span_fits(size, offset, 1) || (data[offset] & PGP_PACKET_MARK) == 0)
    return 0;
  const unsigned char first = data[offset];
  if ((first & PGP_NEW_FORMAT) != 0) {
    if (!span_fits(size, offset, 2))
      return 0;
    const unsigned char length = data[offset + 1];
    if (length < 192) {
      *head_length = 2;
      return length;
    }
    if (length < 224) {
      if (!span_fits(size, offset, 3))
        return 0;
      *head_length = 3;
      // Two-byte lengths start where one-byte lengths stop, at 192: the bytes 0xC1 0x10 give 256 +
      // 16 + 192 = 464.
      return ((uint64_t)(length - 192) << 8) + data[offset + 2] + 192;
    }
    if (length == 255) {
      if (!span_fits(size, offset, 6))
        return 0;
      *head_length = 6;
      return read_be32(data, size, offset + 2).value_or(0);
    }
    *head_length = 2;
    // First bytes from 224 to 254 announce a partial body whose size is a power of two: 0xEA gives
    // 1 << 10 = 1024.
    return (uint64_t)1 << (length & 0x1F);
  }
  switch (first & 0x03) {
  case 0:
    if (!span_fits(size, offset, 2))
      return 0;
    *head_length = 2;
    return data[offset + 1];
  case 1:
    if (!span_fits(size, offset, 3))
      return 0;
    *head_length = 3;
    return read_be16(data, size, offset + 1).value_or(0);
  case 2:
    if (!span_fits(size, offset, 5))
      return 0;
    *head_length = 5;
    return read_be32(data, size, offset + 1).value_or(0);
  // Length type 3 states no length, so the head is its single byte and the body counts as 0.
  default:
    *head_length = 1;
    return 0;
  }
}

// The file's calculated size is the offset of the next packet head.
static int gpg_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec)
{
  // Hops from head to head without reading the bodies. A packet may end beyond this buffer; the
  // next head then lies ahead and the walk resumes with a later block. Each round adds at least
  // the head length, so the loop cannot stand still.
  for (;;) {
    uint64_t position = 0;
    const walk_place place = walk_locate(rec, buffer_size, PGP_CHAIN_HEAD + 1, &position);
    if (place == WALK_AHEAD)
      return BLOCK_CONTINUE;
    if (place == WALK_BEHIND)
      return BLOCK_END;
    unsigned int head_length = 0;
    const uint64_t body = pgp_packet_length(buffer, buffer_size, position, &head_length);
    if (head_length == 0 || pgp_packet_tag(buffer[position]) == 0)
      return BLOCK_END;
    rec->calculated_file_size += head_length + body;
  }
}

static bool pgp_public_key_algorithm(unsigned char algorithm)
{
  return algorithm == 1 || algorithm == 2 || algorithm == 3 || (algorithm >= 16 && algorithm <= 21) || algorithm == 100;
}

static bool pgp_symmetric_cipher(unsigned char cipher)
{
  return (cipher >= 1 && cipher <= 4) || (cipher >= 7 && cipher <= 10);
}

// Collects the tags of up to five packets, then applies the rule that belongs to the first byte. A
// signature here can be a single byte, so the order of packets, a version and an algorithm number
// carry the decision.
static int gpg_header_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                            file_recovery *fresh)
{
  if (read_size < PGP_FIELDS_READ)
    return SIGNATURE_NO_MATCH;
  unsigned int tags[PGP_MAX_HEADS];
  unsigned int count = 0;
  uint64_t position = 0;
  while (count < PGP_MAX_HEADS && read_size > PGP_HEAD_MARGIN && position < read_size - PGP_HEAD_MARGIN) {
    unsigned int head_length = 0;
    const uint64_t body = pgp_packet_length(block, read_size, position, &head_length);
    // Reading the first byte before the head length is tested is in bounds, because the loop
    // condition keeps the position below the block size.
    const unsigned int tag = pgp_packet_tag(block[position]);
    if (head_length == 0 || tag == 0)
      break;
    tags[count++] = tag;
    position += head_length + body;
  }
  // One head alone proves little; the rules below also read tags[1], which is set only from two
  // heads on.
  if (count < 2)
    return SIGNATURE_NO_MATCH;
  if (memcmp(block, gpg_marker, sizeof(gpg_marker)) == 0) {
    if (tags[1] != PGP_TAG_SYMMETRIC_SESSION_KEY)
      return SIGNATURE_NO_MATCH;
    accept_header(fresh, &format_gpg);
    fresh->extension = "pgp";
    return SIGNATURE_MATCH;
  }
  if (block[0] == gpg_public_key_session[0]) {
    // The first byte 0x85 fixes a three-byte head, so the version is at 3 and, after an eight-byte
    // key ID, the algorithm at 12.
    if (block[PGP_SESSION_VERSION_OFFSET] != 3 || !pgp_public_key_algorithm(block[PGP_SESSION_ALGORITHM_OFFSET]))
      return SIGNATURE_NO_MATCH;
    // Further session keys, one per recipient, then the protected data; a
    // run of heads that never reaches the data is not taken.
    for (unsigned int i = 1; i < count; i++) {
      if (tags[i] == PGP_TAG_PROTECTED_DATA)
        return accept_header(fresh, &format_gpg);
      if (tags[i] != PGP_TAG_SESSION_KEY)
        return SIGNATURE_NO_MATCH;
    }
    return SIGNATURE_NO_MATCH;
  }
  if (block[0] == gpg_secret_key[0]) {
    // This head is also three bytes long; a four-byte creation time separates the version at 3
    // from the algorithm at 8.
    if (block[PGP_KEY_VERSION_OFFSET] != 4 || tags[1] != PGP_TAG_USER_ID ||
        !pgp_public_key_algorithm(block[PGP_KEY_ALGORITHM_OFFSET]))
      return SIGNATURE_NO_MATCH;
    // The count starts at 0 so that the block check walks from the first packet and finds the end
    // of the export itself.
    accept_sized_header(fresh, &format_gpg, 0);
    fresh->block_check = gpg_block_check;
    return SIGNATURE_MATCH;
  }
  // The first byte 0x8C has a one-byte length, so the version and the cipher follow at 2 and 3.
  if (block[0] == gpg_symmetric_key[0] && block[PGP_SYMMETRIC_VERSION_OFFSET] == 4 &&
      pgp_symmetric_cipher(block[PGP_SYMMETRIC_CIPHER_OFFSET]) && tags[1] == PGP_TAG_SYMMETRIC_DATA)
    return accept_header(fresh, &format_gpg);
  return SIGNATURE_NO_MATCH;
}

static void register_gpg(format_stats *stats)
{
  register_signature(0, gpg_secret_key, sizeof(gpg_secret_key), gpg_header_check, stats);
  register_signature(0, gpg_symmetric_key, sizeof(gpg_symmetric_key), gpg_header_check, stats);
  register_signature(0, gpg_public_key_session, sizeof(gpg_public_key_session), gpg_header_check, stats);
  register_signature(0, gpg_marker, sizeof(gpg_marker), gpg_header_check, stats);
}
