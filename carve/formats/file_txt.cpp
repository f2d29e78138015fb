#include <cstring>

#include "base/alloc.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"
#include "carve/fragment_reader.h"

static void register_txt(format_stats *stats);

const format_descriptor format_txt = {
    .extension = "txt",
    .description = "Other text files: txt,html,asp,bat,C,jsp,perl,php,py/emlx... scripts",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_txt,
};

enum : uint64_t {
  // The header check looks at no more of a block than this.
  TXT_HEAD = 2048,
  TXT_MAX_DIGITS = 10,
  // Classification needs this much text: less is too easily found by chance.
  TXT_MIN_TEXT = 100,
  TXT_MIN_TABLE_LINES = 10,
  TXT_FORTRAN_INDENTS = 10,
  TXT_HEADER_C_MIN_TEXT = 50,
  // Inside another file only the start of the text decides.
  TXT_INSIDE_FILE_TEXT = 511,
  // A last block holding no more text bytes than this is taken as noise.
  TXT_MIN_TAIL = 9,
  // "</html>" may be followed by this many text bytes before the first non-text one.
  TXT_HTML_TAIL = 10,
  EMLX_PLIST_ROOM = 2048,
};

// The bytes text files are made of: printable ASCII, tab, line ends,
// backspace, and the Windows-1252 and Latin-1 letters and signs of Western
// text. Control bytes and zero never are.
struct byte_set {
  bool member[256];
};

static constexpr byte_set make_byte_set()
{
  byte_set set = {};
  const unsigned char ranges[][2] = {
      {0x08, 0x0A}, {0x0D, 0x0D}, {0x20, 0x7E}, {0x80, 0x80}, {0x82, 0x8D}, {0x92, 0x99}, {0x9C, 0x9C},
      {0xA0, 0xA3}, {0xA7, 0xA9}, {0xAB, 0xAB}, {0xAE, 0xAE}, {0xB0, 0xB0}, {0xB4, 0xB4}, {0xB7, 0xB7},
      {0xBB, 0xBB}, {0xC0, 0xC0}, {0xC7, 0xC7}, {0xC9, 0xC9}, {0xD6, 0xD7}, {0xD9, 0xD9}, {0xDF, 0xE4},
      {0xE6, 0xEB}, {0xED, 0xEF}, {0xF4, 0xF4}, {0xF6, 0xF6}, {0xF8, 0xFC},
  };
  for (const auto &range : ranges)
    for (unsigned int c = range[0]; c <= range[1]; c++)
      set.member[c] = true;
  return set;
}

static constexpr byte_set text_bytes = make_byte_set();

static inline bool text_byte(unsigned char c)
{
  return text_bytes.member[c];
}

bool is_text_byte(unsigned char c)
{
  return text_byte(c);
}

// The three-byte characters folded to one byte: punctuation, the euro sign
// and the trade mark.
struct utf8_fold {
  unsigned char second;
  unsigned char third;
  unsigned char out;
};

static const utf8_fold three_byte_folds[] = {
    {0x80, 0x93, 0x96}, {0x80, 0x94, 0x97}, {0x80, 0x98, 0x91}, {0x80, 0x99, 0x27}, {0x80, 0x9A, 0x82},
    {0x80, 0xA2, 0x95}, {0x80, 0x9C, 0x93}, {0x80, 0x9D, 0x94}, {0x80, 0x9E, 0x84}, {0x80, 0xA0, 0x86},
    {0x80, 0xA1, 0x87}, {0x84, 0xA2, 0x99}, {0x80, 0xA6, 0x85}, {0x80, 0xB0, 0x89}, {0x80, 0xB9, 0x8B},
    {0x80, 0xBA, 0x9B}, {0x82, 0xAC, 0x80},
};

struct utf8_pair_fold {
  unsigned char lead;
  unsigned char second;
  unsigned char out;
};

static const utf8_pair_fold two_byte_folds[] = {
    {0xC5, 0x92, 0x8C}, {0xC5, 0x93, 0x9C}, {0xC5, 0xA0, 0x8A}, {0xC5, 0xA1, 0x9A}, {0xC5, 0xB8, 0x8F},
    {0xC5, 0xBD, 0x8E}, {0xC5, 0xBE, 0x9E}, {0xC6, 0x92, 0x83}, {0xCB, 0x86, 0x88}, {0xCB, 0x9C, 0x98},
};

static bool is_continuation(unsigned char c)
{
  return c >= 0x80 && c <= 0xBF;
}

// The one byte a two-byte character folds to, or 0.
static unsigned char fold_two_bytes(unsigned char lead, unsigned char second)
{
  if (lead == 0xC2)
    return second == 0xA0 ? ' ' : (unsigned char)((second & 0x3F) | 0x80);
  if (lead == 0xC3)
    return second == 0xB3 ? 0xA2 : (unsigned char)(second | 0xC0);
  for (const utf8_pair_fold &fold : two_byte_folds)
    if (fold.lead == lead && fold.second == second)
      return fold.out;
  return 0;
}

static unsigned char fold_three_bytes(unsigned char lead, unsigned char second, unsigned char third)
{
  if (lead != 0xE2)
    return 0;
  for (const utf8_fold &fold : three_byte_folds)
    if (fold.second == second && fold.third == third)
      return fold.out;
  return 0;
}

// Bytes in a multi-byte character that starts with `lead` (1 for any other byte).
static uint64_t sequence_length(unsigned char lead)
{
  if (lead >= 0xE0 && lead <= 0xEF)
    return 3;
  if (lead >= 0xC0 && lead <= 0xDF)
    return 2;
  return 1;
}

// What a byte that is not part of a multi-byte character converts to: text
// bytes lowered, 0 for the others and for the lead bytes, which the full
// rules handle.
struct byte_map {
  unsigned char value[256];
};

static constexpr byte_map make_plain_text()
{
  byte_map map = {};
  const byte_set text = make_byte_set();
  for (unsigned int c = 0; c < 256; c++) {
    if (!text.member[c] || (c >= 0xC0 && c <= 0xEF))
      continue;
    map.value[c] = (unsigned char)(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return map;
}

static constexpr byte_map plain_text = make_plain_text();

// The conversion itself; `out` may be null when only the length of the text
// is wanted. Nothing past `length` is read: with `cut_is_text`, a character
// whose continuation bytes the end of the input cuts off counts as text (its
// end lies in the next block), otherwise it ends the text.
static uint64_t convert_text(unsigned char *out, const unsigned char *in, uint64_t length, uint64_t *written,
                             bool cut_is_text)
{
  uint64_t i = 0;
  uint64_t o = 0;
  // Each character takes at least one input byte, so the output never
  // outgrows the input.
  while (i < length) {
    const unsigned char c = in[i];
    const unsigned char plain = plain_text.value[c];
    if (plain != 0) {
      if (out != nullptr)
        out[o] = plain;
      o++;
      i++;
      continue;
    }
    const uint64_t sequence = sequence_length(c);
    uint64_t used = 1;
    unsigned char folded = 0;
    const bool fits = sequence <= length - i;
    if (!fits) {
      uint64_t k = i + 1;
      while (k < length && is_continuation(in[k]))
        k++;
      if (k == length) {
        if (cut_is_text)
          i = length;
        break;
      }
    }
    if (fits && sequence == 3 && is_continuation(in[i + 1]) && is_continuation(in[i + 2])) {
      folded = fold_three_bytes(c, in[i + 1], in[i + 2]);
      used = 3;
    } else if (fits && sequence == 2 && is_continuation(in[i + 1])) {
      folded = fold_two_bytes(c, in[i + 1]);
      used = 2;
    } else {
      folded = c >= 'A' && c <= 'Z' ? (unsigned char)(c - 'A' + 'a') : c;
    }
    if (folded == 0 || !text_byte(folded))
      break;
    if (out != nullptr)
      out[o] = folded;
    o++;
    i += used;
  }
  if (out != nullptr)
    out[o] = 0;
  if (written != nullptr)
    *written = o;
  return i;
}

uint64_t utf8_to_latin_lower(unsigned char *out, const unsigned char *in, uint64_t length)
{
  return convert_text(out, in, length, nullptr, false);
}

static bool starts_with(const unsigned char *text, uint64_t length, const char *prefix)
{
  const uint64_t n = strlen(prefix);
  return n <= length && memcmp(text, prefix, n) == 0;
}

static bool contains(const unsigned char *text, uint64_t length, const char *needle)
{
  return find_bytes(text, length, needle, strlen(needle)) != nullptr;
}

// The raw bytes of a text, searched for an ASCII tag whatever its case.
static const unsigned char *find_ascii_nocase(const unsigned char *text, uint64_t length, const char *lower)
{
  const uint64_t n = strlen(lower);
  for (uint64_t i = 0; n <= length && i <= length - n; i++) {
    uint64_t k = 0;
    while (k < n) {
      unsigned char c = text[i + k];
      if (c >= 'A' && c <= 'Z')
        c = (unsigned char)(c - 'A' + 'a');
      if (c != (unsigned char)lower[k])
        break;
      k++;
    }
    if (k == n)
      return text + i;
  }
  return nullptr;
}

// Continuation bytes at the start of the new block that end a character
// begun in the previous block of the same file.
static uint64_t straddling_bytes(const unsigned char *buffer, uint64_t half, const file_recovery *rec)
{
  if (rec->file_size == 0 || half < 2)
    return 0;
  uint64_t owed = 0;
  if (sequence_length(buffer[half - 1]) > 1)
    owed = sequence_length(buffer[half - 1]) - 1;
  else if (sequence_length(buffer[half - 2]) == 3 && is_continuation(buffer[half - 1]))
    owed = 1;
  uint64_t skip = 0;
  while (skip < owed && skip < half && is_continuation(buffer[half + skip]))
    skip++;
  return skip == owed ? skip : 0;
}

int txt_block_check(const unsigned char *buffer, unsigned int buffer_size, file_recovery *rec)
{
  const uint64_t half = buffer_size / 2;
  const unsigned char *block = buffer + half;
  const uint64_t skip = straddling_bytes(buffer, half, rec);
  const uint64_t n = skip + convert_text(nullptr, block + skip, half - skip, nullptr, true);
  if (n == half) {
    rec->calculated_file_size = rec->file_size + half;
    return BLOCK_CONTINUE;
  }
  // The tag is looked for in the raw bytes, so that a position after folded
  // multi-byte characters still counts in file bytes.
  const unsigned char *tag =
      strstr(rec->filename, ".html") != nullptr ? find_ascii_nocase(block, n, "</html>") : nullptr;
  if (tag != nullptr && n < (uint64_t)(tag - block) + 7 + TXT_HTML_TAIL)
    rec->calculated_file_size = rec->file_size + (uint64_t)(tag - block) + 7;
  else if (n > TXT_MIN_TAIL)
    rec->calculated_file_size = rec->file_size + n;
  return BLOCK_END;
}

// A single-message Apple mail file ends with its property list.
static void emlx_final_check(file_recovery *rec)
{
  static const unsigned char plist_end[9] = {'<', '/', 'p', 'l', 'i', 's', 't', '>', '\n'};
  if (rec->file_size < rec->calculated_file_size) {
    rec->file_size = 0;
    return;
  }
  if (rec->file_size > rec->calculated_file_size + EMLX_PLIST_ROOM)
    rec->file_size = rec->calculated_file_size + EMLX_PLIST_ROOM;
  search_footer_backward(rec, plist_end, sizeof(plist_end));
}

static bool is_mail_box(const file_recovery *current)
{
  return is_carving(current, &format_txh) && current->extension != nullptr &&
         strcmp(current->extension, "imm") == 0;
}

// A message count on its own line, then a mail header.
static bool starts_emlx(const unsigned char *block, uint64_t length, uint64_t *calculated)
{
  uint64_t number = 0;
  uint64_t digits = 0;
  while (digits < TXT_MAX_DIGITS && digits < length && block[digits] >= '0' && block[digits] <= '9') {
    number = number * 10 + (block[digits] - '0');
    digits++;
  }
  if (digits >= length || block[digits] != '\n')
    return false;
  const unsigned char *line = block + digits + 1;
  const uint64_t rest = length - digits - 1;
  if (!starts_with(line, rest, "Return-Path: ") && !starts_with(line, rest, "Received: from"))
    return false;
  *calculated = number + digits + 1;
  return true;
}

static int accept_text(file_recovery *fresh, const char *extension)
{
  accept_header(fresh, &format_txt);
  fresh->extension = extension;
  fresh->block_check = txt_block_check;
  fresh->final_check = final_check_size;
  return SIGNATURE_MATCH;
}

// The kinds a text announces in its first bytes, or null.
static const char *announced_kind(const unsigned char *block, uint64_t length, const unsigned char *text,
                                  uint64_t text_length)
{
  if (text_length == 0 || (text[0] != '@' && text[0] != '<' && text[0] != 'b' && text[0] != '#'))
    return nullptr;
  if (starts_with(text, text_length, "@echo off"))
    return "bat";
  if (starts_with(text, text_length, "<%@ language=\"vbscript"))
    return "asp";
  if (starts_with(text, text_length, "begin:vcard"))
    return "vcf";
  if (starts_with(block, length, "#!") && text_length >= 2) {
    const unsigned char *line = text + 2;
    const unsigned char *end = (const unsigned char *)memchr(line, '\n', text_length - 2);
    const uint64_t line_length = end != nullptr ? (uint64_t)(end - line) : text_length - 2;
    if (contains(line, line_length, "perl"))
      return "pl";
    if (contains(line, line_length, "python"))
      return "py";
    if (contains(line, line_length, "ruby"))
      return "rb";
  }
  return nullptr;
}

// Lines of the same number of semicolons, the first with at least one, and
// at least ten of them. Only lines ended by a line feed count: the last one
// may be cut by the end of the examined bytes.
static bool is_semicolon_table(const unsigned char *text, uint64_t length)
{
  uint64_t lines = 0;
  uint64_t first_count = 0;
  uint64_t count = 0;
  for (uint64_t i = 0; i < length; i++) {
    if (text[i] == ';') {
      count++;
    } else if (text[i] == '\n') {
      if (lines == 0) {
        if (count == 0)
          return false;
        first_count = count;
      } else if (count != first_count) {
        return false;
      }
      lines++;
      count = 0;
    }
  }
  return lines >= TXT_MIN_TABLE_LINES;
}

// How often two characters picked at random are the same: natural text lies
// between a repeated character (1) and noise.
static double coincidence_index(const unsigned char *text, uint64_t text_length, uint64_t consumed)
{
  if (consumed <= 1)
    return 1.0;
  uint64_t counts[256] = {};
  for (uint64_t i = 0; i < text_length; i++)
    counts[text[i]]++;
  double sum = 0;
  for (uint64_t n : counts)
    sum += (double)n * (double)(n > 0 ? n - 1 : 0);
  return sum / (double)consumed / (double)(consumed - 1);
}

static uint64_t count_occurrences(const unsigned char *text, uint64_t length, const char *needle)
{
  const uint64_t n = strlen(needle);
  uint64_t count = 0;
  const unsigned char *at = text;
  while (const unsigned char *hit = find_bytes(at, length - (uint64_t)(at - text), needle, n)) {
    count++;
    at = hit + n;
  }
  return count;
}

static constexpr byte_set make_rule_characters()
{
  byte_set set = {};
  const unsigned char characters[] = {'\n', ';', '\\', '#', '<', '/'};
  for (unsigned char c : characters)
    set.member[c] = true;
  return set;
}

static constexpr byte_set rule_characters = make_rule_characters();

// Whether the text holds a character that the rules below 100 bytes of
// text look for: a line feed (indented or semicolon lines), a backslash,
// '#', '<' or '/' (the keywords and comments).
static bool has_rule_character(const unsigned char *text, uint64_t length)
{
  for (uint64_t i = 0; i < length; i++)
    if (rule_characters.member[text[i]])
      return true;
  return false;
}

// The kind of text by its content, or null when it should not be taken as text.
// The kind of text by its content, or null when it should not be taken as text.
// The index is costly next to the rest, so it is computed only where a rule needs it.
static const char *classified_kind(const unsigned char *text, uint64_t text_length, uint64_t consumed)
{
  // Below 100 bytes only the rules that look for one of these characters
  // can hold; binary data rarely converts to more than a few bytes, and
  // seldom holds one of them.
  if (consumed < TXT_MIN_TEXT && !has_rule_character(text, text_length))
    return nullptr;
  const char *kind = nullptr;
  if (count_occurrences(text, text_length, "\n      ") > TXT_FORTRAN_INDENTS &&
      coincidence_index(text, text_length, consumed) < 0.9)
    kind = "f";
  else if (is_semicolon_table(text, text_length))
    kind = "csv";
  else if (contains(text, text_length, "\\begin{"))
    kind = "tex";
  else if (contains(text, text_length, "#include"))
    kind = "c";
  else if (contains(text, text_length, "<?php"))
    kind = "php";
  else if (contains(text, text_length, "<%@") || contains(text, text_length, "<%="))
    kind = "jsp";
  else if (contains(text, text_length, "<% "))
    kind = "asp";
  else if (contains(text, text_length, "<html"))
    kind = "html";
  else if (contains(text, text_length, "/*") && consumed > TXT_HEADER_C_MIN_TEXT)
    kind = "h";
  if (kind != nullptr)
    return kind;
  if (consumed < TXT_MIN_TEXT)
    return nullptr;
  const double index = coincidence_index(text, text_length, consumed);
  if (index < 0.03 || index > 0.9)
    return nullptr;
  if (contains(text, text_length, "<br>") || contains(text, text_length, "<p>"))
    return "html";
  return "txt";
}

// Whether the file being carved finds its own end: a structure walk, a size
// field or a trailer. Text met inside such a file is its own data, and
// cutting the file there would lose it whole to its final check.
static bool ends_by_itself(const file_recovery *current)
{
  if (current->stats == nullptr || is_carving(current, &format_txt) || is_carving(current, &format_txh))
    return false;
  if (current->final_check == nullptr)
    return false;
  return current->final_check != final_check_size || current->calculated_file_size > 0;
}

// Whether text found inside a file that does not end by itself starts a new
// file: only an html page met inside another html text file.
static bool interrupts(const file_recovery *current, const char *kind, const unsigned char *text,
                       uint64_t text_length)
{
  if (strcmp(kind, "html") != 0 || is_carving(current, &format_txt))
    return false;
  const uint64_t start = min_u64(text_length, TXT_INSIDE_FILE_TEXT);
  return contains(text, start, "<html") && strstr(current->filename, ".html") != nullptr;
}

// The first characters of the kinds found by their start: a mail count
// (digits, or the line feed ending an empty one), "file \"", "@echo",
// "<%@ language", "begin:vcard" and "#!".
static constexpr byte_set make_kind_start_characters()
{
  byte_set set = {};
  const unsigned char characters[] = {'\n', 'f', '@', '<', 'b', '#'};
  for (unsigned char c : characters)
    set.member[c] = true;
  for (unsigned char c = '0'; c <= '9'; c++)
    set.member[c] = true;
  return set;
}

static constexpr byte_set kind_start_characters = make_kind_start_characters();

// The kind of text a block starts, inside other files too: one conversion,
// then the kinds announced in the first bytes, then the content rules.
static int classify_block(const unsigned char *block, uint64_t length, unsigned int safe_header_only,
                          const file_recovery *current, file_recovery *fresh)
{
  unsigned char text[TXT_HEAD + 16];
  uint64_t text_length = 0;
  const uint64_t consumed = convert_text(text, block, length, &text_length, true);
  // Every kind needs at least three characters of text (a count and a mail
  // header, "FILE \"", "#!" and a name, the shortest keyword "<% "). A kind
  // grown by the text block check also needs more than TXT_MIN_TAIL bytes
  // of it: that check ends the file at once, empty, on a first block holding
  // no more, and such a header would only send the carver back over the
  // blocks it has probed since the last header. The mail file, which has no
  // block check, starts with more than that.
  if (text_length < 3 || consumed <= TXT_MIN_TAIL)
    return SIGNATURE_NO_MATCH;
  // Short texts that neither start like a kind nor hold a character some
  // rule looks for: the usual case in binary data.
  if (consumed < TXT_MIN_TEXT && !kind_start_characters.member[text[0]] && !has_rule_character(text, text_length))
    return SIGNATURE_NO_MATCH;
  // Text inside a file that finds its own end is that file's data.
  if (ends_by_itself(current))
    return SIGNATURE_NO_MATCH;
  uint64_t calculated = 0;
  if (starts_emlx(block, length, &calculated) && !is_mail_box(current)) {
    accept_header(fresh, &format_txt);
    fresh->extension = "emlx";
    fresh->calculated_file_size = calculated;
    fresh->final_check = emlx_final_check;
    return SIGNATURE_MATCH;
  }
  if (starts_with(block, length, "FILE \""))
    return accept_text(fresh, "cue");
  if (const char *kind = announced_kind(block, length, text, text_length))
    return accept_text(fresh, kind);
  if (safe_header_only != 0)
    return SIGNATURE_NO_MATCH;
  const char *kind = classified_kind(text, text_length, consumed);
  if (kind == nullptr)
    return SIGNATURE_NO_MATCH;
  if (current->stats != nullptr && !interrupts(current, kind, text, text_length))
    return SIGNATURE_NO_MATCH;
  return accept_text(fresh, kind);
}

// Bytes that can start a character of text: text bytes, and the lead bytes
// of the characters the converter folds; after the first, their
// continuation bytes too.
static constexpr byte_set make_text_start_bytes(bool continuation)
{
  byte_set set = make_byte_set();
  const unsigned char leads[] = {0xC2, 0xC3, 0xC5, 0xC6, 0xCB, 0xE2};
  for (unsigned char c : leads)
    set.member[c] = true;
  for (unsigned int c = 0x80; continuation && c <= 0xBF; c++)
    set.member[c] = true;
  return set;
}

static constexpr byte_set text_first_bytes = make_text_start_bytes(false);
static constexpr byte_set text_next_bytes = make_text_start_bytes(true);

// The first bytes of the kinds a text announces: a mail count (digits, or
// the line feed ending an empty one), "FILE \"", "@echo off", "<%@ language",
// "begin:vcard" and "#!".
static constexpr byte_set make_announcing_bytes()
{
  byte_set set = {};
  const unsigned char characters[] = {'\n', 'F', '@', '<', 'b', 'B', '#'};
  for (unsigned char c : characters)
    set.member[c] = true;
  for (unsigned char c = '0'; c <= '9'; c++)
    set.member[c] = true;
  return set;
}

static constexpr byte_set announcing_bytes = make_announcing_bytes();

// Runs on every block the carver probes, so binary data is refused by
// table look-ups before any conversion: every kind needs more than
// TXT_MIN_TAIL bytes of text, and each of them is a byte that can be part
// of a character.
static int txt_header_check(const unsigned char *block, unsigned int size, unsigned int safe_header_only,
                            const file_recovery *current, file_recovery *fresh)
{
  // While block sizes are being guessed only the kinds a text announces in
  // its first bytes count, and each starts with one of a few characters.
  if (safe_header_only != 0 && size > 0 && !announcing_bytes.member[block[0]])
    return SIGNATURE_NO_MATCH;
  if (size <= TXT_MIN_TAIL)
    return SIGNATURE_NO_MATCH;
  bool text = text_first_bytes.member[block[0]];
  for (unsigned int i = 1; i <= TXT_MIN_TAIL; i++)
    text &= text_next_bytes.member[block[i]];
  if (!text)
    return SIGNATURE_NO_MATCH;
  return classify_block(block, min_u64(size, TXT_HEAD), safe_header_only, current, fresh);
}

// No signature: the check runs for every probed block.
static void register_txt(format_stats *stats)
{
  static const unsigned char no_bytes[1] = {0};
  register_signature(0, no_bytes, 0, txt_header_check, stats);
}
