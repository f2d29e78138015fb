/*
 * Recognises many kinds of text file from one table of fixed prefixes. Each row is registered as
 * its own signature, but they share one header check, which walks the table again and takes the
 * first row whose bytes and extra condition hold. That row sets the extension and the final check,
 * while txt_block_check measures the text as blocks arrive. Two of the final checks then look
 * backward for a trailer from the measured end.
 */
#include <cstring>
#include <ctime>

#include "base/byte_read.h"
#include "carve/format_helpers.h"
#include "carve/formats/formats.h"
#include "carve/fragment_reader.h"

static void register_txh(format_stats *stats);

const format_descriptor format_txh = {
    .extension = "tx?",
    .description = "Text files with header: rtf,xml,xhtml,imm,pm,ram,reg,sh,slk,stp",
    .lists = FORMAT_IN_SHORT_LIST,
    .register_signatures = register_txh,
};

// The trailer is looked for in the text the block check found, never in the
// bytes after it in the last block, which may hold one by chance.
static void search_text_footer(file_recovery *rec, const unsigned char *footer, uint32_t length)
{
  // Zero means no end was measured, so the size is left alone. Otherwise 1024 bytes carved with
  // 700 of text become 700.
  if (rec->calculated_file_size != 0 && rec->file_size > rec->calculated_file_size)
    rec->file_size = rec->calculated_file_size;
  search_footer_backward(rec, footer, length);
  extend_past_newline(rec, NEWLINE_LF | NEWLINE_CRLF | NEWLINE_CR);
}

static void txh_footer_final_check(file_recovery *rec)
{
  static const unsigned char tag_end[1] = {'>'};
  search_text_footer(rec, tag_end, sizeof(tag_end));
}

static void ers_final_check(file_recovery *rec)
{
  // Spelled out as characters so that sizeof gives the 17 bytes to search for, without a
  // terminating zero.
  static const char header_end[17] = {'D', 'a', 't', 'a', 's', 'e', 't', 'H', 'e',
                                      'a', 'd', 'e', 'r', ' ', 'E', 'n', 'd'};
  search_text_footer(rec, (const unsigned char *)header_end, sizeof(header_end));
}

// "package" starts Perl modules only when a blank or a tab follows.
static bool package_keyword(const unsigned char *block, unsigned int size)
{
  // The word fills bytes 0 to 6, so byte 7 is the one after it and must exist before it is read.
  return size > 7 && (block[7] == ' ' || block[7] == '\t');
}

// A binary STL file may begin with "solid " too, but its header is padded
// with blanks up to the facet count.
static bool text_stl(const unsigned char *block, unsigned int size)
{
  // Bytes 64 to 79 are the last 16 of the 80-byte binary header. A block too short to show them is
  // refused, and one non-blank among them is enough to call the file text.
  if (!span_fits(size, 64, 16))
    return false;
  for (unsigned int i = 64; i < 80; i++)
    if (block[i] != ' ')
      return true;
  return false;
}

static bool datacad_prefix(const unsigned char *block, unsigned int size)
{
  // The row's signature covers only offset 4 onward, so these two bytes are tested here; bytes 2
  // and 3 are not looked at.
  return size >= 2 && block[0] == '0' && block[1] == '0';
}

// Selects the extra handling in txh_header_check: mail skips the text checks, XML may change the
// extension, and a calendar supplies a time.
enum txh_kind { TXH_PLAIN, TXH_MAIL, TXH_XML, TXH_CALENDAR };

struct txh_header {
  uint32_t offset;
  const char *text;
  // An explicit length is needed when the text contains a zero byte: strlen stops at 6 for "SC
  // V10\0", while its row asks for 7.
  uint32_t length;  // 0: the text's own length
  const char *extension;
  txh_kind kind;
  ::final_check final_check;
  bool (*also)(const unsigned char *block, unsigned int size);  // further condition, or null
};

// In the order they are tried; the first that matches decides.
static const txh_header txh_headers[] = {
    {0, "VERSION 1.0 CLASS\r\nBEGIN", 0, "cls", TXH_PLAIN, final_check_size, nullptr},
    {0, "MIME-Version:", 0, "imm", TXH_MAIL, nullptr, nullptr},
    {0, "Return-Path: ", 0, "imm", TXH_MAIL, nullptr, nullptr},
    {0, "From ", 0, "imm", TXH_MAIL, nullptr, nullptr},
    {0, "package", 0, "pm", TXH_PLAIN, final_check_size, package_keyword},
    {0, "<REAPER_PROJECT ", 0, "rpp", TXH_PLAIN, final_check_size, nullptr},
    {0, "{\\rtf", 0, "rtf", TXH_PLAIN, final_check_size, nullptr},
    {0, "REGEDIT4", 0, "reg", TXH_PLAIN, final_check_size, nullptr},
    {0, "#!/bin/sh", 0, "sh", TXH_PLAIN, final_check_size, nullptr},
    {0, "#!/bin/bash", 0, "sh", TXH_PLAIN, final_check_size, nullptr},
    {0, "ID;PSCALC3", 0, "slk", TXH_PLAIN, final_check_size, nullptr},
    {0, "solid ", 0, "stl", TXH_PLAIN, final_check_size, text_stl},
    {0, "DatasetHeader Begin", 0, "ers", TXH_PLAIN, ers_final_check, nullptr},
    {0, "ISO-10303-21;", 0, "stp", TXH_PLAIN, final_check_size, nullptr},
    {0, "<?wpl version=\"1.0\"?>", 0, "wpl", TXH_PLAIN, final_check_size, nullptr},
    {0, "rtsp://", 0, "ram", TXH_PLAIN, final_check_size, nullptr},
    {0, "<?xml version=", 0, "xml", TXH_XML, txh_footer_final_check, nullptr},
    // "00" at offset 0 as two digits, then the 7 bytes registered at offset 4.
    {4, "SC V10\0", 7, "dc", TXH_PLAIN, final_check_size, datacad_prefix},
    {0, "TABLE\r\n0,1\r\n", 0, "dif", TXH_PLAIN, final_check_size, nullptr},
    {0, "BEGIN:VCALENDAR", 0, "ics", TXH_CALENDAR, final_check_size, nullptr},
    {0, "#LyX 1.", 0, "lyx", TXH_PLAIN, final_check_size, nullptr},
    {0, "#EXTM3U", 0, "m3u", TXH_PLAIN, final_check_size, nullptr},
    {0, "// <!-- <mdb:mork:z", 0, "msf", TXH_PLAIN, final_check_size, nullptr},
    {0, "Opera Hotlist version 2.0", 0, "adr", TXH_PLAIN, final_check_size, nullptr},
    {0, "REM GENRE ", 0, "cue", TXH_PLAIN, final_check_size, nullptr},
};

static const char *xml_kind(const unsigned char *block, unsigned int size)
{
  // Tried in order over the whole block, so one holding both "QBFSD" and "<html" becomes fst.
  const char *const markers[][2] = {{"Version_grisbi", "gsb"}, {"QBFSD", "fst"}, {"<html", "html"}};
  for (const auto &marker : markers)
    if (find_bytes(block, size, marker[0], strlen(marker[0])) != nullptr)
      return marker[1];
  return "xml";
}

// The local time of the calendar's first DTSTART (YYYYMMDDTHHMMSS), or 0.
// The text ends at the block's first zero byte.
static int64_t calendar_time(const unsigned char *block, unsigned int size)
{
  const unsigned char *end = (const unsigned char *)memchr(block, 0, size);
  const uint64_t length = end != nullptr ? (uint64_t)(end - block) : size;
  const unsigned char *start = find_bytes(block, length, "DTSTART", 7);
  if (start == nullptr)
    return 0;
  const uint64_t from = (uint64_t)(start - block);
  // Searching for the colon steps over parameters between the name and its value, as in
  // DTSTART;VALUE=DATE-TIME:.
  const unsigned char *colon = (const unsigned char *)memchr(start, ':', length - from);
  // The 15 characters after the colon must lie inside the text.
  if (colon == nullptr || !span_fits(length, (uint64_t)(colon - block) + 1, 15))
    return 0;
  // Positions count from the character after the colon; 8 is the T, which is why the hour is read
  // at 9.
  auto number = [colon](unsigned int at, unsigned int digits) {
    int value = 0;
    for (unsigned int i = 0; i < digits; i++)
      value = value * 10 + (colon[1 + at + i] - '0');
    return value;
  };
  struct tm local = {};
  // struct tm counts years from 1900 and months from 0, so "2010" is stored as 110 and "03" as 2.
  local.tm_year = number(0, 4) - 1900;
  local.tm_mon = number(4, 2) - 1;
  local.tm_mday = number(6, 2);
  local.tm_hour = number(9, 2);
  local.tm_min = number(11, 2);
  local.tm_sec = number(13, 2);
  // A negative value says it is not known whether daylight saving time applies.
  local.tm_isdst = -1;
  return make_time(&local);
}

static uint32_t header_length(const txh_header &header)
{
  // Shared by registration and matching, so both use the same number of bytes for a row.
  return header.length != 0 ? header.length : (uint32_t)strlen(header.text);
}

static bool header_matches(const txh_header &header, const unsigned char *block, unsigned int size)
{
  const uint32_t length = header_length(header);
  // The span test must come first, as it keeps memcmp inside the block; the extra condition runs
  // only once the prefix has matched.
  return span_fits(size, header.offset, length) && memcmp(block + header.offset, header.text, length) == 0 &&
         (header.also == nullptr || header.also(block, size));
}

static int txh_header_check(const unsigned char *block, unsigned int size, unsigned int, const file_recovery *current,
                            file_recovery *fresh)
{
  for (const txh_header &header : txh_headers) {
    if (!header_matches(header, block, size))
      continue;
    // One mail box is one file, however many messages it holds.
    if (header.kind == TXH_MAIL && is_carving(current, &format_txh) && current->extension != nullptr &&
        strcmp(current->extension, "imm") == 0)
      return SIGNATURE_NO_MATCH;
    accept_header(fresh, &format_txh);
    // The descriptor's own extension is the pattern "tx?", so the row supplies the real one.
    fresh->extension = header.extension;
    // Mail returns before the text checks are set, and its rows carry no final check.
    if (header.kind == TXH_MAIL)
      return SIGNATURE_MATCH;
    // This check fills in calculated_file_size, which search_text_footer relies on.
    fresh->block_check = txt_block_check;
    fresh->final_check = header.final_check;
    // An html result affects more than the name: txt_block_check looks for "</html>" only when the
    // file name contains ".html".
    if (header.kind == TXH_XML)
      fresh->extension = xml_kind(block, size);
    else if (header.kind == TXH_CALENDAR)
      fresh->time = calendar_time(block, size);
    return SIGNATURE_MATCH;
  }
  // Reached when a prefix matched but its condition failed, such as "solid " followed by a
  // blank-padded header.
  return SIGNATURE_NO_MATCH;
}

static void register_txh(format_stats *stats)
{
  // The registered bytes are string literals in a static table, so they stay valid for the whole
  // run.
  for (const txh_header &header : txh_headers)
    register_signature(header.offset, header.text, header_length(header), txh_header_check, stats);
}
