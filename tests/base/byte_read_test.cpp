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

// A field that ends exactly at the buffer's end is read; one byte further,
// or at an offset so large that offset + length wraps round to the start, it
// is refused rather than read as some value: a zero field and a missing one
// differ.
TEST(ByteRead, FieldsPastTheEndAreRefused)
{
  const uint64_t n = sizeof(kBytes);
  const struct {
    const char *name;
    uint64_t length;
    bool (*present)(uint64_t offset);
  } readers[] = {
      {"u8", 1, [](uint64_t at) { return read_u8(kBytes, sizeof(kBytes), at).has_value(); }},
      {"le16", 2, [](uint64_t at) { return read_le16(kBytes, sizeof(kBytes), at).has_value(); }},
      {"be32", 4, [](uint64_t at) { return read_be32(kBytes, sizeof(kBytes), at).has_value(); }},
      {"u32", 4, [](uint64_t at) { return read_u32(kBytes, sizeof(kBytes), at, true).has_value(); }},
      {"le64", 8, [](uint64_t at) { return read_le64(kBytes, sizeof(kBytes), at).has_value(); }},
      {"be64", 8, [](uint64_t at) { return read_be64(kBytes, sizeof(kBytes), at).has_value(); }},
      {"bytes", 8, [](uint64_t at) { return bytes_match(kBytes, sizeof(kBytes), at, kBytes + 1, 8); }},
  };
  for (const auto &r : readers) {
    SCOPED_TRACE(r.name);
    EXPECT_TRUE(r.present(n - r.length));
    EXPECT_FALSE(r.present(n - r.length + 1));
    EXPECT_FALSE(r.present(n));
    if (r.length > 1)
      EXPECT_FALSE(r.present(UINT64_MAX - (r.length - 2)));  // offset + length wraps round to 1
    EXPECT_FALSE(r.present(UINT64_MAX));
  }
  EXPECT_EQ(read_le64(kBytes, n, n - 8), 0x0908070605040302ull);
  EXPECT_FALSE(read_le32(nullptr, 16, 0).has_value());
  EXPECT_FALSE(bytes_match(nullptr, 16, 0, "", 0));
  EXPECT_TRUE(span_fits(n, n, 0));
  EXPECT_FALSE(span_fits(n, 1, UINT64_MAX));
}

}  // namespace
