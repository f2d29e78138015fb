/*
 * Turns a code point into one to four bytes, the first marking the length and the others carrying
 * six bits each. No terminator is added.
 */
#include "base/utf8.h"

size_t utf8_encode(uint32_t code, unsigned char bytes[UTF8_MAX_BYTES])
{
  if (code < 0x80) {
    bytes[0] = (unsigned char)code;
    return 1;
  }
  if (code < 0x800) {
    bytes[0] = (unsigned char)(0xC0 | (code >> 6));
    bytes[1] = (unsigned char)(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    // U+20AC becomes E2 82 AC.
    bytes[0] = (unsigned char)(0xE0 | (code >> 12));
    bytes[1] = (unsigned char)(0x80 | ((code >> 6) & 0x3F));
    bytes[2] = (unsigned char)(0x80 | (code & 0x3F));
    return 3;
  }
  bytes[0] = (unsigned char)(0xF0 | (code >> 18));
  bytes[1] = (unsigned char)(0x80 | ((code >> 12) & 0x3F));
  bytes[2] = (unsigned char)(0x80 | ((code >> 6) & 0x3F));
  bytes[3] = (unsigned char)(0x80 | (code & 0x3F));
  return 4;
}
