// Little-endian appenders for hand-built fixtures of formats that no tool
// here writes.
#pragma once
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

}  // namespace carvetest
