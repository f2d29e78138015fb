#include <gtest/gtest.h>

#include <cstdint>

#include "base/byte_read.h"

namespace {

const unsigned char kBytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};

TEST(ByteRead, BothByteOrdersInsideTheBuffer)
{
  const uint64_t n = sizeof(kBytes);
  EXPECT_EQ(read_u8(kBytes, n, 8), 0x09u);
  EXPECT_EQ(read_le16(kBytes, n, 1), 0x0302u);
  EXPECT_EQ(read_be16(kBytes, n, 1), 0x0203u);
  EXPECT_EQ(read_le32(kBytes, n, 5), 0x09080706u);
  EXPECT_EQ(read_be32(kBytes, n, 5), 0x06070809u);
  EXPECT_EQ(read_le64(kBytes, n, 1), 0x0908070605040302ull);
  EXPECT_EQ(read_be64(kBytes, n, 1), 0x0203040506070809ull);
  EXPECT_EQ(read_u16(kBytes, n, 0, true), read_be16(kBytes, n, 0));
  EXPECT_EQ(read_u32(kBytes, n, 0, false), read_le32(kBytes, n, 0));
  EXPECT_EQ(read_u64(kBytes, n, 0, true), read_be64(kBytes, n, 0));
  EXPECT_TRUE(bytes_match(kBytes, n, 7, "\x08\x09", 2));
}

// A field a damaged length or offset puts (partly) outside the buffer reads
// as 0, however large the offset: it must not wrap round to the start.
TEST(ByteRead, FieldsOutsideTheBufferReadAsZero)
{
  const uint64_t n = sizeof(kBytes);
  const uint64_t offsets[] = {n - 1, n, n + 1, UINT64_MAX - 1, UINT64_MAX};
  for (uint64_t offset : offsets) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(read_le16(kBytes, n, offset), 0u);
    EXPECT_EQ(read_be32(kBytes, n, offset), 0u);
    EXPECT_EQ(read_le64(kBytes, n, offset), 0u);
    EXPECT_FALSE(bytes_match(kBytes, n, offset, "\x09\x00", 2));
  }
  EXPECT_EQ(read_u8(kBytes, n, n), 0u);
  EXPECT_EQ(read_le64(kBytes, n, 2), 0u);
  EXPECT_EQ(read_le32(nullptr, 16, 0), 0u);
  EXPECT_FALSE(bytes_match(nullptr, 16, 0, "", 0));
  EXPECT_TRUE(span_fits(n, n, 0));
  EXPECT_FALSE(span_fits(n, 1, UINT64_MAX));
}

}  // namespace
