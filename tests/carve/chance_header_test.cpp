#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "carve/catalogue.h"
#include "tests/carve/harness.h"
#include "tests/support/test_support.h"

using namespace carvetest;

namespace {

typedef std::vector<uint8_t> bytes;

// A format known by a few bytes and with no end of its own, its header met by
// chance in random data (encrypted or compressed stretches of a disk): the
// file keeps its first bytes, where the data would be, and no more than its
// format can hold, rather than running on to the next header gigabytes on.
TEST(ChanceHeaders, FilesWithNoEndStopAtWhatTheirFormatCanHold)
{
  const struct {
    const char *what;
    size_t offset;
    bytes magic;
    const format_descriptor *format;
    const char *extension;
  } rows[] = {
      {"camera side file", 588, {'M', 'L', 'T'}, &format_dsc, "dsc"},
      {"table definition", 0, {0xFE, 0x01, 0x09, 0x09}, &format_MYI, "frm"},
  };
  for (const auto &row : rows) {
    bytes image = testsupport::random_bytes(3 << 20, 23);
    std::copy(row.magic.begin(), row.magic.end(), image.begin() + row.offset);
    for (uint32_t block_size : {512u, 4096u}) {
      const carve_result carved = carve_file(image, block_size, {row.format});
      EXPECT_EQ(carved.extension, row.extension) << row.what;
      EXPECT_EQ(carved.size, 1u << 20) << row.what << ", block " << block_size;
    }
  }
}

}  // namespace
