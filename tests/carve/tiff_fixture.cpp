/*
 * Assembles TIFF images in one growing buffer, `bytes`, in either byte order. The constructor lays
 * down the 8-byte header; blocks and directories are then appended, and each append answers the
 * offset that an entry or a link can refer to. Links are patched in later through put32, so a
 * directory may point at data that is appended after it.
 */
#include "tests/carve/tiff_fixture.h"

namespace carvetest {

TiffBuilder::TiffBuilder(bool big_endian) : bytes(8, 0), big_endian_(big_endian)
{
  bytes[0] = bytes[1] = big_endian ? 'M' : 'I';
  put16(2, 42);
}

void TiffBuilder::put16(uint32_t offset, uint16_t value)
{
  if (bytes.size() < offset + 2)
    bytes.resize(offset + 2);
  bytes[offset + (big_endian_ ? 1 : 0)] = (uint8_t)value;
  bytes[offset + (big_endian_ ? 0 : 1)] = (uint8_t)(value >> 8);
}

void TiffBuilder::put32(uint32_t offset, uint32_t value)
{
  if (bytes.size() < offset + 4)
    bytes.resize(offset + 4);
  for (int i = 0; i < 4; i++)
    bytes[offset + (big_endian_ ? 3 - i : i)] = (uint8_t)(value >> (8 * i));
}

uint32_t TiffBuilder::add_bytes(const std::vector<uint8_t> &data)
{
  // An odd length gets one zero first, so data added at length 9 starts at 10.
  if (bytes.size() % 2 != 0)
    bytes.push_back(0);
  const uint32_t offset = (uint32_t)bytes.size();
  bytes.insert(bytes.end(), data.begin(), data.end());
  return offset;
}

uint32_t TiffBuilder::add_text(const std::string &text)
{
  std::vector<uint8_t> data(text.begin(), text.end());
  data.push_back(0);
  return add_bytes(data);
}

uint32_t TiffBuilder::add_directory(const std::vector<tiff_field> &fields, uint32_t next)
{
  const uint32_t offset = add_bytes(std::vector<uint8_t>(2 + 12 * fields.size() + 4, 0));
  put16(offset, (uint16_t)fields.size());
  for (size_t i = 0; i < fields.size(); i++) {
    const uint32_t at = offset + 2 + 12 * (uint32_t)i;
    put16(at, fields[i].tag);
    put16(at + 2, fields[i].type);
    put32(at + 4, fields[i].count);
    // A SHORT fills the first two of the four value bytes in both byte orders, so the other two
    // are cleared first.
    if (fields[i].type == 3 && fields[i].count == 1) {
      put32(at + 8, 0);
      put16(at + 8, (uint16_t)fields[i].value);
    } else {
      put32(at + 8, fields[i].value);
    }
  }
  put32(offset + 2 + 12 * (uint32_t)fields.size(), next);
  return offset;
}

void TiffBuilder::set_first_directory(uint32_t offset)
{
  put32(4, offset);
}

void TiffBuilder::set_next_directory(uint32_t directory, uint32_t next)
{
  // The entry count is read back to find the link behind the entries, so `directory` must be the
  // offset of a finished directory.
  const uint32_t count = big_endian_ ? (bytes[directory] << 8 | bytes[directory + 1])
                                     : (bytes[directory] | bytes[directory + 1] << 8);
  put32(directory + 2 + 12 * count, next);
}

}  // namespace carvetest
