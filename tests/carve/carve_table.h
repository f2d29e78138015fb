// Hand-built fixtures and the table check of the format-family tests: each
// case is a fixture carved with other data after it, and the extension and
// exact size it must come out with.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/carve/harness.h"
#include "tests/support/test_support.h"

namespace carvetest {

typedef std::vector<uint8_t> bytes;

inline bytes text(const std::string &s)
{
  return bytes(s.begin(), s.end());
}

// `base` with `field` written at `offset`, grown as needed.
inline bytes at(const bytes &base, size_t offset, const bytes &field)
{
  bytes out = base;
  out.resize(std::max(out.size(), offset + field.size()), 0);
  if (!field.empty())
    memcpy(out.data() + offset, field.data(), field.size());
  return out;
}

inline bytes be32(uint32_t v)
{
  return {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v};
}

inline bytes le32(uint32_t v)
{
  return {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
}

// Random bytes with no header at a block start.
inline bytes junk(size_t length, uint32_t seed)
{
  bytes data = testsupport::random_bytes(length, seed);
  for (size_t i = 0; i < length; i += 512)
    data[i] = 0xAA;
  return data;
}

// A header padded with random bytes to `length`.
inline bytes padded(const bytes &header, size_t length, uint32_t seed = 11)
{
  bytes out = header;
  const bytes fill = junk(length - header.size(), seed);
  out.insert(out.end(), fill.begin(), fill.end());
  return out;
}

struct carve_case {
  const char *name;
  bytes file;
  const char *extension;  // null: no header is found
  uint64_t size;          // 0: found but rejected
};

// Carves each fixture followed by `after` in 512-byte blocks.
inline void expect_carved(const std::vector<carve_case> &cases, const bytes &after, const format_set &formats)
{
  for (const carve_case &c : cases) {
    const carve_result r = carve_file(concat(c.file, after), 512, formats);
    EXPECT_EQ(r.found, c.extension != nullptr) << c.name;
    if (c.extension == nullptr || !r.found)
      continue;
    EXPECT_EQ(r.extension, c.extension) << c.name;
    EXPECT_EQ(r.size, c.size) << c.name;
  }
}

}  // namespace carvetest
