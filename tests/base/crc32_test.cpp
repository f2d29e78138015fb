#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "base/crc32.h"

namespace {

// One bit at a time, straight from the polynomial: the slowest way, and the
// one least likely to be wrong.
uint32_t crcBitByBit(const unsigned char *bytes, size_t length, uint32_t crc)
{
  for (size_t i = 0; i < length; i++) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; bit++)
      crc = (crc & 1) ? 0xEDB88320U ^ (crc >> 1) : crc >> 1;
  }
  return crc;
}

uint32_t crcOf(const char *text, size_t length)
{
  return ~crc32_update(text, length, 0xFFFFFFFFU);
}

TEST(Crc32, KnownValues)
{
  EXPECT_EQ(crcOf("123456789", 9), 0xCBF43926U);
  EXPECT_EQ(crcOf("IEND", 4), 0xAE426082U);  // a PNG's last chunk
  EXPECT_EQ(crcOf("", 0), 0U);
}

// Every length round the sizes the long-run path takes (64 bytes, then
// steps of 16) and past several of its steps, at every alignment, from
// varied running values, and a long buffer: all agree with the bit-by-bit
// CRC, and a CRC continued over two pieces equals the CRC over both.
TEST(Crc32, EveryLengthAndAlignmentAgreesWithTheBitByBitCrc)
{
  std::mt19937 random(7);
  std::vector<unsigned char> bytes(70000);
  for (unsigned char &byte : bytes)
    byte = static_cast<unsigned char>(random());
  for (size_t offset = 0; offset < 16; offset++) {
    for (size_t length = 0; length <= 400; length++) {
      const uint32_t start = static_cast<uint32_t>(random());
      ASSERT_EQ(crc32_update(&bytes[offset], length, start), crcBitByBit(&bytes[offset], length, start))
          << "offset " << offset << " length " << length;
    }
  }
  const size_t length = bytes.size() - 3;
  EXPECT_EQ(crc32_update(&bytes[3], length, 0xFFFFFFFFU), crcBitByBit(&bytes[3], length, 0xFFFFFFFFU));
  for (const size_t split : {size_t(1), size_t(63), size_t(64), size_t(100), size_t(4099)}) {
    const uint32_t first = crc32_update(bytes.data(), split, 0xFFFFFFFFU);
    EXPECT_EQ(crc32_update(bytes.data() + split, 9000 - split, first), crc32_update(bytes.data(), 9000, 0xFFFFFFFFU))
        << "split at " << split;
  }
}

}  // namespace
