#include "base/crc32.h"

namespace {

// Eight tables: entry[k][b] is the CRC of byte b followed by k zero bytes,
// so eight bytes are folded in per step instead of one (a carving run checks
// the CRC of every chunk of every PNG it meets).
struct crc32_tables {
  uint32_t entry[8][256];
  constexpr crc32_tables() : entry()
  {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int bit = 0; bit < 8; bit++)
        c = (c & 1) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
      entry[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; i++)
      for (int k = 1; k < 8; k++)
        entry[k][i] = entry[0][entry[k - 1][i] & 0xFF] ^ (entry[k - 1][i] >> 8);
  }
};

constexpr crc32_tables tables;

uint32_t load_le32(const unsigned char *bytes)
{
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

uint32_t crc32_update(const void *buffer, size_t length, uint32_t crc)
{
  const unsigned char *bytes = static_cast<const unsigned char *>(buffer);
  const auto &t = tables.entry;
  for (; length >= 8; length -= 8, bytes += 8) {
    const uint32_t low = load_le32(bytes) ^ crc;
    const uint32_t high = load_le32(bytes + 4);
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
          t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
  }
  for (; length > 0; length--, bytes++)
    crc = t[0][(crc ^ *bytes) & 0xFF] ^ (crc >> 8);
  return crc;
}
