/*
 * Reads integers of one to eight bytes at any offset of a buffer, in either byte order. The named
 * readers only choose a width and an order; read_uint checks the span with span_fits and then
 * builds the value byte by byte, so neither the host's byte order nor the field's alignment
 * matters.
 */
#include "base/byte_read.h"

#include <cstring>

bool span_fits(uint64_t size, uint64_t offset, uint64_t length)
{
  // Written without offset + length, which could wrap around for huge values taken from a disk.
  // The first test keeps size - offset from going below zero. With size 512 and offset 510, a
  // length of 2 fits and 4 does not; a length of 0 fits even at offset 512.
  return offset <= size && length <= size - offset;
}

template <typename T>
static std::optional<T> read_uint(const unsigned char *data, uint64_t size, uint64_t offset, bool big_endian)
{
  const unsigned int length = sizeof(T);
  if (data == nullptr || !span_fits(size, offset, length))
    return std::nullopt;
  uint64_t value = 0;
  for (unsigned int i = 0; i < length; i++) {
    // Bytes are taken most significant first. For the little-endian pair 34 12, index 1 gives
    // 0x12, then index 0 makes it 0x1234.
    const unsigned int index = big_endian ? i : length - 1 - i;
    value = (value << 8) | data[offset + index];
  }
  return (T)value;
}

std::optional<uint8_t> read_u8(const unsigned char *data, uint64_t size, uint64_t offset)
{
  // A single byte has no order, so the flag makes no difference.
  return read_uint<uint8_t>(data, size, offset, false);
}

std::optional<uint16_t> read_le16(const unsigned char *data, uint64_t size, uint64_t offset)
{
  return read_uint<uint16_t>(data, size, offset, false);
}

std::optional<uint32_t> read_le32(const unsigned char *data, uint64_t size, uint64_t offset)
{
  return read_uint<uint32_t>(data, size, offset, false);
}

std::optional<uint64_t> read_le64(const unsigned char *data, uint64_t size, uint64_t offset)
{
  return read_uint<uint64_t>(data, size, offset, false);
}

std::optional<uint16_t> read_be16(const unsigned char *data, uint64_t size, uint64_t offset)
{
  return read_uint<uint16_t>(data, size, offset, true);
}

std::optional<uint32_t> read_be32(const unsigned char *data, uint64_t size, uint64_t offset)
{
  return read_uint<uint32_t>(data, size, offset, true);
}

std::optional<uint64_t> read_be64(const unsigned char *data, uint64_t size, uint64_t offset)
{
  return read_uint<uint64_t>(data, size, offset, true);
}

std::optional<uint16_t> read_u16(const unsigned char *data, uint64_t size, uint64_t offset, bool big_endian)
{
  return read_uint<uint16_t>(data, size, offset, big_endian);
}

std::optional<uint32_t> read_u32(const unsigned char *data, uint64_t size, uint64_t offset, bool big_endian)
{
  return read_uint<uint32_t>(data, size, offset, big_endian);
}

std::optional<uint64_t> read_u64(const unsigned char *data, uint64_t size, uint64_t offset, bool big_endian)
{
  return read_uint<uint64_t>(data, size, offset, big_endian);
}

bool bytes_match(const unsigned char *data, uint64_t size, uint64_t offset, const void *text, uint64_t length)
{
  // The order matters: memcmp may run only once the pointer and the span have passed.
  return data != nullptr && span_fits(size, offset, length) && memcmp(data + offset, text, length) == 0;
}
