// The label converters over the input: whatever the bytes, the text is
// terminated, fits its buffer and is valid UTF-8 (read back unchanged by the
// 8-bit reader, which keeps valid UTF-8 as it is).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "disk/kinds/label_text.h"

namespace {

void check(const char *text, size_t length, size_t size)
{
  if (length >= size || strlen(text) != length)
    abort();
  char again[64];
  if (label_bytes_to_utf8(fs_view((const unsigned char *)text, length), 0, length, again, sizeof(again)) != length ||
      memcmp(again, text, length) != 0)
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size < 1)
    return 0;
  const size_t text_size = 1 + data[0] % 63;
  const fs_bytes b = fs_view(data + 1, size - 1);
  char text[64];
  check(text, utf16le_to_utf8(b, 0, (size - 1) / 2 + 1, text, text_size), text_size);
  check(text, cp437_to_utf8(b, 0, size - 1, text, text_size), text_size);
  check(text, label_bytes_to_utf8(b, 0, size, text, text_size), text_size);
  return 0;
}
