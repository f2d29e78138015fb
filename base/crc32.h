// Reflected CRC-32 of IEEE 802.3 (polynomial 0xEDB88320).
#pragma once
#include <cstddef>
#include <cstdint>

// Continues `crc` over `length` bytes with no inversion: callers start from
// 0xFFFFFFFF and invert the result.
uint32_t crc32_update(const void *buffer, size_t length, uint32_t crc);
