#include "base/crc32.h"

namespace {

struct crc32_table {
  uint32_t entry[256];
  constexpr crc32_table() : entry()
  {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int bit = 0; bit < 8; bit++)
        c = (c & 1) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
      entry[i] = c;
    }
  }
};

constexpr crc32_table table;

}  // namespace

uint32_t crc32_update(const void *buffer, size_t length, uint32_t crc)
{
  const unsigned char *bytes = static_cast<const unsigned char *>(buffer);
  for (size_t i = 0; i < length; i++)
    crc = table.entry[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}
