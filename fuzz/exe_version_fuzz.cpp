// Looks for the original file name in an arbitrary version resource, as the
// renaming of a written executable does.
#include <cstddef>
#include <cstdint>

#include "carve/formats/formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  const uint64_t name = exe_original_filename(data, size);
  if (name > size)
    __builtin_trap();
  return 0;
}
