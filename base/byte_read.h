// Bounded integer reads over a buffer read off a disk. A field that does not
// lie wholly inside the buffer (or a buffer that is not there) is no value:
// the caller says what a missing field means (the end of a walk, damage, or
// a zero that fails its test), since only it knows.
#pragma once
#include <cstdint>
#include <optional>

// True when `length` bytes from `offset` lie inside a buffer of `size` bytes.
bool span_fits(uint64_t size, uint64_t offset, uint64_t length);

[[nodiscard]] std::optional<uint8_t> read_u8(const unsigned char *data, uint64_t size, uint64_t offset);
[[nodiscard]] std::optional<uint16_t> read_le16(const unsigned char *data, uint64_t size, uint64_t offset);
[[nodiscard]] std::optional<uint32_t> read_le32(const unsigned char *data, uint64_t size, uint64_t offset);
[[nodiscard]] std::optional<uint64_t> read_le64(const unsigned char *data, uint64_t size, uint64_t offset);
[[nodiscard]] std::optional<uint16_t> read_be16(const unsigned char *data, uint64_t size, uint64_t offset);
[[nodiscard]] std::optional<uint32_t> read_be32(const unsigned char *data, uint64_t size, uint64_t offset);
[[nodiscard]] std::optional<uint64_t> read_be64(const unsigned char *data, uint64_t size, uint64_t offset);
// Fields whose byte order is only known from a magic number.
[[nodiscard]] std::optional<uint16_t> read_u16(const unsigned char *data, uint64_t size, uint64_t offset,
                                               bool big_endian);
[[nodiscard]] std::optional<uint32_t> read_u32(const unsigned char *data, uint64_t size, uint64_t offset,
                                               bool big_endian);
[[nodiscard]] std::optional<uint64_t> read_u64(const unsigned char *data, uint64_t size, uint64_t offset,
                                               bool big_endian);

// True when the `length` bytes at `offset` lie in the buffer and equal `text`.
bool bytes_match(const unsigned char *data, uint64_t size, uint64_t offset, const void *text, uint64_t length);
