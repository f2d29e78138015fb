/*
 * Stores integers of two, four or eight bytes in a chosen byte order. Every public writer passes
 * its width and order to put_uint, which writes byte by byte, so the field needs no alignment and
 * the host's byte order plays no part.
 */
#include "base/byte_write.h"

static void put_uint(unsigned char *field, uint64_t value, unsigned int length, bool big_endian)
{
  for (unsigned int i = 0; i < length; i++) {
    // Byte i of the value counts from the least significant. Big-endian 0x1234 puts 0x34 at index
    // 1, then 0x12 at index 0.
    const unsigned int index = big_endian ? length - 1 - i : i;
    field[index] = (unsigned char)(value >> (8 * i));
  }
}

void put_le16(unsigned char *field, uint16_t value) { put_uint(field, value, 2, false); }
void put_le32(unsigned char *field, uint32_t value) { put_uint(field, value, 4, false); }
void put_le64(unsigned char *field, uint64_t value) { put_uint(field, value, 8, false); }
void put_be16(unsigned char *field, uint16_t value) { put_uint(field, value, 2, true); }
void put_be32(unsigned char *field, uint32_t value) { put_uint(field, value, 4, true); }
void put_be64(unsigned char *field, uint64_t value) { put_uint(field, value, 8, true); }
void put_u16(unsigned char *field, uint16_t value, bool big_endian) { put_uint(field, value, 2, big_endian); }
void put_u32(unsigned char *field, uint32_t value, bool big_endian) { put_uint(field, value, 4, big_endian); }
void put_u64(unsigned char *field, uint64_t value, bool big_endian) { put_uint(field, value, 8, big_endian); }
