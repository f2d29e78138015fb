/*
 * Unpacks an LZNT1 stream into a buffer of fixed size: the outer loop reads a two-byte header for
 * each chunk and gives the chunk its own 4096-byte slot of output, so a back reference reaches no
 * further than the start of its chunk.
 */
#include "disk/ntfs/ntfs_record.h"

#include <cstring>

namespace {

const size_t CHUNK_SIZE = 4096;
const uint16_t CHUNK_COMPRESSED = 0x8000;

size_t min_size(size_t a, size_t b) { return a < b ? a : b; }

// One compressed chunk into at most `room` bytes; false on a bad token.
bool expand_chunk(const uint8_t *in, size_t length, uint8_t *out, size_t room)
{
  size_t ip = 0;
  size_t op = 0;
  while (ip < length && op < room) {
    const unsigned int flags = in[ip++];
    for (unsigned int bit = 0; bit < 8 && ip < length && op < room; bit++) {
      if ((flags & (1u << bit)) == 0) {
        out[op++] = in[ip++];
        continue;
      }
      if (ip + 2 > length || op == 0)
        return false;
      const unsigned int token = in[ip] | (in[ip + 1] << 8);
      ip += 2;
      // The further into the chunk, the more bits the back reference's
      // distance takes from its length.
      unsigned int shift = 12;
      unsigned int mask = 0xFFF;
      // With 17 bytes written, i starts at 16 and one step leaves 5 bits of distance and 11 of
      // length; with 4095 written the split is 12 and 4.
      for (size_t i = op - 1; i >= 0x10; i >>= 1) {
        shift--;
        mask >>= 1;
      }
      const size_t distance = (token >> shift) + 1;
      const size_t count = (token & mask) + 3;
      if (distance > op)
        return false;
      // Copied byte by byte because source and target may overlap: distance 1 repeats the last
      // byte count times.
      for (size_t k = 0; k < count && op < room; k++, op++)
        out[op] = out[op - distance];
    }
  }
  return true;
}

}  // namespace

bool ntfs_lznt1_decompress(const uint8_t *in, size_t in_size, uint8_t *out, size_t out_size)
{
  // A chunk that expands to less than its slot leaves these zeros up to the next one.
  memset(out, 0, out_size);
  size_t ip = 0;
  for (size_t chunk_start = 0; ip + 2 <= in_size && chunk_start < out_size; chunk_start += CHUNK_SIZE) {
    const unsigned int header = in[ip] | (in[ip + 1] << 8);
    if (header == 0)
      return true;
    const size_t length = (header & 0xFFF) + 1;
    ip += 2;
    if (length > in_size - ip)
      return false;
    const size_t room = min_size(CHUNK_SIZE, out_size - chunk_start);
    if ((header & CHUNK_COMPRESSED) == 0)
      memcpy(out + chunk_start, in + ip, min_size(length, room));
    else if (!expand_chunk(in + ip, length, out + chunk_start, room))
      return false;
    ip += length;
  }
  return true;
}
