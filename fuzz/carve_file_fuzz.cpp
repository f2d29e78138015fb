// Carves one file out of arbitrary bytes with every format of the full list,
// the way the carving loop grows and finishes it. The first input byte picks
// the block size; the rest is the image, whose byte 0 is probed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "carve/catalogue.h"
#include "tests/carve/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size < 2)
    return 0;
  static const carvetest::format_set formats = [] {
    carvetest::format_set all;
    for (const format_descriptor *const *descriptor = format_catalogue; *descriptor != nullptr; descriptor++)
      all.push_back(*descriptor);
    return all;
  }();
  const uint32_t block_size = 512U << (data[0] % 4);
  const std::vector<uint8_t> image(data + 1, data + size);
  carvetest::carve_file(image, block_size, formats);
  return 0;
}
