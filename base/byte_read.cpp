#include "base/byte_read.h"

#include <cstring>

bool span_fits(uint64_t size, uint64_t offset, uint64_t length)
{
  return offset <= size && length <= size - offset;
}

static uint64_t read_uint(const unsigned char *data, uint64_t size, uint64_t offset, unsigned int length,
                          bool big_endian)
{
  if (data == nullptr || !span_fits(size, offset, length))
    return 0;
  uint64_t value = 0;
  for (unsigned int i = 0; i < length; i++) {
    const unsigned int index = big_endian ? i : length - 1 - i;
    value = (value << 8) | data[offset + index];
  }
  return value;
}

uint8_t read_u8(const unsigned char *data, uint64_t size, uint64_t offset)
{
  return (uint8_t)read_uint(data, size, offset, 1, false);
}

uint16_t read_le16(const unsigned char *data, uint64_t size, uint64_t offset)
{
  return (uint16_t)read_uint(data, size, offset, 2, false);
}

uint32_t read_le32(const unsigned char *data, uint64_t size, uint64_t offset)
{
  return (uint32_t)read_uint(data, size, offset, 4, false);
}

uint64_t read_le64(const unsigned char *data, uint64_t size, uint64_t offset)
{
  return read_uint(data, size, offset, 8, false);
}

uint16_t read_be16(const unsigned char *data, uint64_t size, uint64_t offset)
{
  return (uint16_t)read_uint(data, size, offset, 2, true);
}

uint32_t read_be32(const unsigned char *data, uint64_t size, uint64_t offset)
{
  return (uint32_t)read_uint(data, size, offset, 4, true);
}

uint64_t read_be64(const unsigned char *data, uint64_t size, uint64_t offset)
{
  return read_uint(data, size, offset, 8, true);
}

uint16_t read_u16(const unsigned char *data, uint64_t size, uint64_t offset, bool big_endian)
{
  return (uint16_t)read_uint(data, size, offset, 2, big_endian);
}

uint32_t read_u32(const unsigned char *data, uint64_t size, uint64_t offset, bool big_endian)
{
  return (uint32_t)read_uint(data, size, offset, 4, big_endian);
}

uint64_t read_u64(const unsigned char *data, uint64_t size, uint64_t offset, bool big_endian)
{
  return read_uint(data, size, offset, 8, big_endian);
}

bool bytes_match(const unsigned char *data, uint64_t size, uint64_t offset, const void *text, uint64_t length)
{
  return data != nullptr && span_fits(size, offset, length) && memcmp(data + offset, text, length) == 0;
}
