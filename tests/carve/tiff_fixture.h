// Hand-built TIFF structures for the TIFF and JPEG (Exif) handler tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace carvetest {

struct tiff_field {
  uint16_t tag;
  uint16_t type;  // 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL
  uint32_t count;
  uint32_t value;  // a SHORT of count 1 is stored inline as a SHORT
};

class TiffBuilder {
public:
  // The 8-byte header; the first directory offset stays 0 until set.
  explicit TiffBuilder(bool big_endian = false);
  // Appends at an even offset; answers the offset.
  uint32_t add_bytes(const std::vector<uint8_t> &data);
  uint32_t add_text(const std::string &text);  // with its terminating zero
  uint32_t add_directory(const std::vector<tiff_field> &fields, uint32_t next = 0);
  void set_first_directory(uint32_t offset);
  void set_next_directory(uint32_t directory, uint32_t next);
  void put16(uint32_t offset, uint16_t value);
  void put32(uint32_t offset, uint32_t value);

  std::vector<uint8_t> bytes;

private:
  bool big_endian_;
};

}  // namespace carvetest
