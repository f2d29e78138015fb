// Integer writes into a buffer the program builds (a boot sector, a table, a
// stored record): the caller owns the room for the field, as the readers'
// callers own the bounds of what they read.
#pragma once
#include <cstdint>

void put_le16(unsigned char *field, uint16_t value);
void put_le32(unsigned char *field, uint32_t value);
void put_le64(unsigned char *field, uint64_t value);
void put_be16(unsigned char *field, uint16_t value);
void put_be32(unsigned char *field, uint32_t value);
void put_be64(unsigned char *field, uint64_t value);
// Fields whose byte order is only known from a magic number.
void put_u16(unsigned char *field, uint16_t value, bool big_endian);
void put_u32(unsigned char *field, uint32_t value, bool big_endian);
void put_u64(unsigned char *field, uint64_t value, bool big_endian);
