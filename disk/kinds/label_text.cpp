/*
 * Converts label bytes in UTF-16LE, code page 437 or an unknown 8-bit encoding to UTF-8 in the
 * caller's buffer. Each converter tracks its output in a utf8_out, adds only whole characters, and
 * ends with finish, which writes the terminator and gives the length without it. One byte stays
 * reserved for that terminator throughout; with a buffer size of 0 nothing is written and the
 * length is 0.
 */
#include "disk/kinds/label_text.h"

#include <cstdint>

#include "base/utf8.h"

namespace {

// Indexed by the byte minus 0x80, so the order of the entries is the mapping: byte 0x80 gives the
// first, 0x00C7.
const uint16_t cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

uint16_t cp437_code(unsigned char byte)
{
  return byte < 0x80 ? byte : cp437_high[byte - 0x80];
}

// The text being built: `used` bytes of `text`, which holds `size` with its terminator.
struct utf8_out {
  char *text;
  size_t size;
  size_t used;
};

// Appends one character; false (and nothing written) when it does not fit.
static bool put_char(utf8_out *out, uint32_t cp)
{
  unsigned char bytes[UTF8_MAX_BYTES];
  const size_t n = utf8_encode(cp, bytes);
  // Size 0 is tested first because `size - 1` would wrap around. With size 8 and 5 bytes used, a
  // 2-byte character fits and a 3-byte one is refused.
  if (out->size == 0 || out->used + n > out->size - 1)
    return false;
  for (size_t i = 0; i < n; i++)
    out->text[out->used++] = (char)bytes[i];
  return true;
}

static size_t finish(utf8_out *out)
{
  if (out->size != 0)
    out->text[out->used] = '\0';
  return out->used;
}

size_t utf16le_to_utf8(fs_bytes b, size_t offset, size_t units, char *text, size_t text_size)
{
  utf8_out out{text, text_size, 0};
  for (size_t i = 0; i < units; i++) {
    uint32_t cp = fs_le16(b, offset + 2 * i);
    if (cp == 0)
      break;
    // A high surrogate in the last unit has no partner to read, so it falls through to the
    // replacement below.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units) {
      const uint32_t low = fs_le16(b, offset + 2 * (i + 1));
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // For the units D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step
        // of `i` keeps the low half from being read again as a lone surrogate.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i++;
      }
    }
    if (cp >= 0xD800 && cp <= 0xDFFF)
      cp = 0xFFFD;
    if (!put_char(&out, cp))
      break;
  }
  return finish(&out);
}

size_t cp437_to_utf8(fs_bytes b, size_t offset, size_t length, char *text, size_t text_size)
{
  utf8_out out{text, text_size, 0};
  for (size_t i = 0; i < length; i++) {
    const uint8_t c = fs_u8(b, offset + i);
    if (c == 0 || !put_char(&out, c < 0x80 ? c : cp437_high[c - 0x80]))
      break;
  }
  return finish(&out);
}

// Length of the valid UTF-8 sequence starting at `offset` (of at most `end`), 0 when invalid.
static size_t utf8_sequence(fs_bytes b, size_t offset, size_t end)
{
  const uint8_t c = fs_u8(b, offset);
  size_t n;
  uint32_t cp;
  if (c < 0x80)
    return 1;
  // C0 and C1 are left out because they could only start overlong forms of ASCII, which is why the
  // overlong test below needs no 2-byte case.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (n > end - offset)
    return 0;
  for (size_t i = 1; i < n; i++) {
    const uint8_t next = fs_u8(b, offset + i);
    if ((next & 0xC0) != 0x80)
      return 0;
    cp = (cp << 6) | (next & 0x3F);
  }
  // E0 80 80, for example, has well-formed continuation bytes but decodes to 0, which belongs in
  // one byte.
  const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

size_t label_bytes_to_utf8(fs_bytes b, size_t offset, size_t length, char *text, size_t text_size)
{
  size_t end = 0;
  while (end < length && offset + end < b.size && fs_u8(b, offset + end) != 0)
    end++;
  // The whole label is judged before anything is written, since one bad sequence switches all of
  // it to Latin-1. In 63 61 66 E9 the last byte calls for two more that are not there, so E9 is
  // read as U+00E9 and written as C3 A9.
  bool valid = true;
  for (size_t i = 0; i < end && valid;) {
    const size_t n = utf8_sequence(b, offset + i, offset + end);
    valid = n != 0;
    i += n;
  }
  utf8_out out{text, text_size, 0};
  for (size_t i = 0; i < end;) {
    const size_t n = valid ? utf8_sequence(b, offset + i, offset + end) : 1;
    // For valid UTF-8 this keeps a sequence from being split. In Latin-1 `n` counts the input byte
    // only, and put_char checks the one or two bytes it becomes.
    if (out.size == 0 || out.used + n > out.size - 1)
      break;
    if (valid) {
      for (size_t k = 0; k < n; k++)
        out.text[out.used++] = (char)fs_u8(b, offset + i + k);
    } else if (!put_char(&out, fs_u8(b, offset + i))) {
      break;
    }
    i += n;
  }
  return finish(&out);
}
