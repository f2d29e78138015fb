// Small helpers the format handlers share: byte search, local-time
// conversion and the TIFF tag look-ups that both the TIFF and the JPEG
// handlers use.
#pragma once
#include <cstdint>
#include <ctime>

// First occurrence of `needle` in `haystack`; the haystack itself for an
// empty needle; null when absent or when the needle is the longer.
const unsigned char *find_bytes(const unsigned char *haystack, uint64_t haystack_length, const void *needle,
                                uint64_t needle_length);
// Last occurrence of `needle` (not empty) that starts before `starts_before`
// and lies wholly inside the `haystack_length` bytes; null when absent.
const unsigned char *find_last_bytes(const unsigned char *haystack, uint64_t haystack_length, uint64_t starts_before,
                                     const void *needle, uint64_t needle_length);

// Seconds since 1970 of a broken-down local time (mktime; tm_isdst -1 lets
// the C library decide daylight saving).
int64_t make_time(struct tm *local);

// The number written by `count` ASCII digits (each taken as its code less '0').
int ascii_digits(const unsigned char *text, unsigned int count);

// The local time written as "YYYY-MM-DD HH:MM:SS" (19 bytes; the separators
// are not looked at, the digits not checked).
int64_t date_text_time(const unsigned char *text);

// TIFF layout and the tags more than one handler looks up.
enum {
  TIFF_ENTRY_SIZE = 12,
  TIFF_TAG_THUMBNAIL_OFFSET = 0x0201,
  TIFF_TAG_THUMBNAIL_LENGTH = 0x0202,
  TIFF_TAG_EXIF_DIRECTORY = 0x8769,
};

// Looks `tag` up in a TIFF structure held in `block` (offsets are from the
// block start): the first directory, then its Exif directory, then the second
// directory. On success stores the entry's value field (read as a 32-bit
// offset or number) and answers true.
bool find_tiff_tag(const unsigned char *block, uint64_t size, uint16_t tag, uint32_t *value);

// The picture's local time from its date tags, or 0.
int64_t tiff_date(const unsigned char *block, uint64_t size);

struct file_recovery;
struct format_descriptor;
struct fragment_reader;

// Moves the reader `count` bytes forward, however large (a seek moves at most
// 2 GiB at a time). True only when the last byte passed lies inside the
// stream, so a count read off the disk can never move it backwards or past
// the carved data; the reader then stands just after that byte.
bool reader_skip(fragment_reader *reader, uint64_t count);

// True while the file `current` being carved is of `format`.
bool is_carving(const file_recovery *current, const format_descriptor *format);

// Starts a file of `format` under its own extension, with nothing but the
// next header or the maximum size to end it; answers a signature match.
int accept_header(file_recovery *fresh, const format_descriptor *format);
// The same for a file whose header gives its whole size: the file ends there,
// one that never reached it is rejected, and no header inside it starts a
// file.
int accept_sized_header(file_recovery *fresh, const format_descriptor *format, uint64_t size);

// Where a block-check walk stands: the next field, `need` bytes at the
// record's calculated size, lies wholly in the buffer (previous block + new
// block, `buffer_size` bytes) at *position, lies (partly) past its end, or has
// fallen behind its start, where no byte of it can be read any more.
enum walk_place { WALK_IN_BUFFER, WALK_AHEAD, WALK_BEHIND };
walk_place walk_locate(const file_recovery *rec, unsigned int buffer_size, uint64_t need, uint64_t *position);

// Block check of a text that ends with `footer`: looks for it from a few
// bytes before the new block (so one that straddles two blocks is found) to
// the buffer's end. Found, the calculated size is the end of the footer and
// the file ends; otherwise the calculated size is the new block's end.
int footer_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec,
                       const unsigned char *footer, unsigned int length);
