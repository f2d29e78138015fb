// Labels and names read off a disk, turned into UTF-8 text. The result is
// always terminated and cut only between two characters, so a label that
// does not fit loses its tail, never becomes an invalid string.
#pragma once
#include <cstddef>
#include <cstdint>

#include "disk/kinds/probe_util.h"

// UTF-16LE code units at `offset`, up to `units` of them or a zero unit. A
// lone surrogate becomes U+FFFD. Answers the length written.
size_t utf16le_to_utf8(fs_bytes b, size_t offset, size_t units, char *text, size_t text_size);
// The character a byte of code page 437 stands for.
uint16_t cp437_code(unsigned char byte);
// At most `length` bytes of code page 437, the code page of FAT labels, up
// to a zero byte.
size_t cp437_to_utf8(fs_bytes b, size_t offset, size_t length, char *text, size_t text_size);
// An 8-bit label of at most `length` bytes, up to a zero byte: kept as it is
// when it is valid UTF-8, else read as Latin-1.
size_t label_bytes_to_utf8(fs_bytes b, size_t offset, size_t length, char *text, size_t text_size);
