#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "carve/format_helpers.h"
#include "tests/support/test_support.h"

namespace {

// The answer of a compare at every position, from the last one down.
long last_match_everywhere(const std::vector<uint8_t> &hay, uint64_t starts_before, const std::vector<uint8_t> &needle)
{
  for (uint64_t i = std::min<uint64_t>(starts_before, hay.size()); i-- > 0;) {
    if (i + needle.size() <= hay.size() && memcmp(hay.data() + i, needle.data(), needle.size()) == 0)
      return (long)i;
  }
  return -1;
}

// Over a two-letter alphabet every needle has many near misses that share
// its first byte, overlapping matches and matches cut by either bound.
TEST(ByteSearch, LastOccurrenceAgreesWithACompareAtEveryPosition)
{
  const std::vector<uint8_t> noise = testsupport::random_bytes(4096, 18);
  for (unsigned int trial = 0; trial < 400; trial++) {
    const size_t hay_size = noise[trial] % 64;
    const size_t needle_size = 1 + noise[trial + 1] % 5;
    std::vector<uint8_t> hay(hay_size), needle(needle_size);
    for (size_t i = 0; i < hay_size; i++)
      hay[i] = 'a' + (noise[(trial * 7 + i) % noise.size()] & 1);
    for (size_t i = 0; i < needle_size; i++)
      needle[i] = 'a' + (noise[(trial * 13 + 1000 + i) % noise.size()] & 1);
    for (uint64_t bound : {(uint64_t)0, (uint64_t)hay_size / 2, (uint64_t)hay_size, (uint64_t)hay_size + 3}) {
      const unsigned char *hit = find_last_bytes(hay.data(), hay.size(), bound, needle.data(), needle.size());
      EXPECT_EQ(hit == nullptr ? -1L : (long)(hit - hay.data()), last_match_everywhere(hay, bound, needle))
          << "trial " << trial << " bound " << bound;
    }
  }
}

}  // namespace
