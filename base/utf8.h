// One Unicode character as UTF-8 bytes.
#pragma once
#include <cstddef>
#include <cstdint>

enum { UTF8_MAX_BYTES = 4 };

// Writes `code` (at most U+10FFFF) into `bytes` and returns how many it took.
size_t utf8_encode(uint32_t code, unsigned char bytes[UTF8_MAX_BYTES]);
