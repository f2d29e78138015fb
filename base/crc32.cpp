#include "base/crc32.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define CRC32_CARRYLESS 1
#endif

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

uint32_t crc32_by_tables(const unsigned char *bytes, size_t length, uint32_t crc)
{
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

#ifdef CRC32_CARRYLESS

// Folding with carry-less multiplication: four 128-bit lanes take 64 bytes a
// step, each lane multiplied by x^(512+32) and x^(512-32) modulo the
// polynomial so that it lands on the next 64 bytes; the lanes then fold into
// one, and a Barrett reduction gives the 32-bit remainder. All constants are
// bit-reflected, as the CRC is. Takes at least 64 bytes and a multiple of 16;
// the table version continues over the rest.
constexpr uint64_t kFold512[2] = {0x0154442bd4ULL, 0x01c6e41596ULL};
constexpr uint64_t kFold128[2] = {0x01751997d0ULL, 0x00ccaa009eULL};
constexpr uint64_t kFold64 = 0x0163cd6124ULL;
constexpr uint64_t kPolynomial = 0x01db710641ULL;  // P(x), reflected, with its top bit
constexpr uint64_t kBarrett = 0x01f7011641ULL;     // floor(x^64 / P(x)), reflected

__attribute__((target("pclmul,sse4.1"))) __m128i fold(__m128i lane, __m128i by, __m128i next)
{
  const __m128i low = _mm_clmulepi64_si128(lane, by, 0x00);
  const __m128i high = _mm_clmulepi64_si128(lane, by, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

__attribute__((target("pclmul,sse4.1"))) __m128i load16(const unsigned char *bytes)
{
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
}

__attribute__((target("pclmul,sse4.1"))) uint32_t crc32_carryless(const unsigned char *bytes, size_t length,
                                                                    uint32_t crc)
{
  __m128i lane1 = _mm_xor_si128(load16(bytes), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i lane2 = load16(bytes + 16);
  __m128i lane3 = load16(bytes + 32);
  __m128i lane4 = load16(bytes + 48);
  bytes += 64;
  length -= 64;
  const __m128i by512 = _mm_set_epi64x(static_cast<long long>(kFold512[1]), static_cast<long long>(kFold512[0]));
  for (; length >= 64; length -= 64, bytes += 64) {
    lane1 = fold(lane1, by512, load16(bytes));
    lane2 = fold(lane2, by512, load16(bytes + 16));
    lane3 = fold(lane3, by512, load16(bytes + 32));
    lane4 = fold(lane4, by512, load16(bytes + 48));
  }
  const __m128i by128 = _mm_set_epi64x(static_cast<long long>(kFold128[1]), static_cast<long long>(kFold128[0]));
  __m128i x = fold(lane1, by128, lane2);
  x = fold(x, by128, lane3);
  x = fold(x, by128, lane4);
  for (; length >= 16; length -= 16, bytes += 16)
    x = fold(x, by128, load16(bytes));

  // The same folding over shorter distances: 128 bits to 96, then to 64.
  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
  x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, by128, 0x10));
  const __m128i by64 = _mm_set_epi64x(0, static_cast<long long>(kFold64));
  x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, low32), by64, 0x00));

  // Barrett reduction to 32 bits.
  const __m128i barrett = _mm_set_epi64x(static_cast<long long>(kBarrett), static_cast<long long>(kPolynomial));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
  x = _mm_xor_si128(x, t);
  return static_cast<uint32_t>(_mm_extract_epi32(x, 1));
}

bool has_carryless_multiply()
{
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

#endif

}  // namespace

uint32_t crc32_update(const void *buffer, size_t length, uint32_t crc)
{
  const unsigned char *bytes = static_cast<const unsigned char *>(buffer);
#ifdef CRC32_CARRYLESS
  if (length >= 64 && has_carryless_multiply()) {
    const size_t folded = length & ~static_cast<size_t>(15);
    crc = crc32_carryless(bytes, folded, crc);
    bytes += folded;
    length -= folded;
  }
#endif
  return crc32_by_tables(bytes, length, crc);
}
