// Little-endian appenders for hand-built fixtures of formats that no tool
// here writes.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace carvetest {

inline void put16(std::vector<uint8_t> &out, uint32_t v)
{
  out.push_back((uint8_t)v);
  out.push_back((uint8_t)(v >> 8));
}

inline void put32(std::vector<uint8_t> &out, uint32_t v)
{
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

inline void put64(std::vector<uint8_t> &out, uint64_t v)
{
  put32(out, (uint32_t)v);
  put32(out, (uint32_t)(v >> 32));
}

inline void append(std::vector<uint8_t> &out, const std::vector<uint8_t> &bytes)
{
  out.insert(out.end(), bytes.begin(), bytes.end());
}

inline void append(std::vector<uint8_t> &out, const std::string &text)
{
  out.insert(out.end(), text.begin(), text.end());
}

// The same as values, for fields written into a fixture by position.
inline std::vector<uint8_t> le16_bytes(uint32_t v)
{
  std::vector<uint8_t> out;
  put16(out, v);
  return out;
}

inline std::vector<uint8_t> le32_bytes(uint32_t v)
{
  std::vector<uint8_t> out;
  put32(out, v);
  return out;
}

inline std::vector<uint8_t> be32_bytes(uint32_t v)
{
  return {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v};
}

// `base` with `field` written at `offset`, grown with zeros as needed.
inline std::vector<uint8_t> with_field(std::vector<uint8_t> base, size_t offset, const std::vector<uint8_t> &field)
{
  if (base.size() < offset + field.size())
    base.resize(offset + field.size(), 0);
  std::copy(field.begin(), field.end(), base.begin() + (long)offset);
  return base;
}

}  // namespace carvetest
