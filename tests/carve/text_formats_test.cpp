#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "carve/catalogue.h"
#include "carve/formats/formats.h"
#include "tests/carve/harness.h"
#include "tests/support/test_support.h"

using namespace carvetest;
using testsupport::random_bytes;

namespace {

const format_set text_formats = {&format_txh, &format_txt};
const format_set txt_only = {&format_txt};
const format_set txh_only = {&format_txh};

class TextFormatsTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

std::vector<uint8_t> bytes_of(const std::string &text)
{
  return std::vector<uint8_t>(text.begin(), text.end());
}

// What follows a fixture: a zero byte (never text), then noise.
std::vector<uint8_t> binary_tail()
{
  return concat({0}, random_bytes(20000, 31));
}

// Plain prose of at least `length` bytes, made of whole sentences.
std::string prose(size_t length)
{
  static const char *const sentences[] = {
      "The quick brown fox jumps over the lazy dog. ", "Pack my box with five dozen liquor jugs.\n",
      "How vexingly quick daft zebras jump! ", "Sphinx of black quartz, judge my vow.\n"};
  std::string text;
  for (size_t i = 0; text.size() < length; i++)
    text += sentences[i % 4];
  return text;
}

std::string converted(const std::string &in, uint64_t *consumed)
{
  std::vector<unsigned char> out(in.size() + 1, 0xAA);
  *consumed = utf8_to_latin_lower(out.data(), (const unsigned char *)in.data(), in.size());
  return std::string((const char *)out.data());
}

TEST_F(TextFormatsTest, ConverterFoldsUtf8AndStopsAtTheFirstNonText)
{
  struct converter_case {
    std::string in;
    std::string out;
    uint64_t consumed;
  };
  const converter_case cases[] = {
      {"Hello World", "hello world", 11},
      {"it\xE2\x80\x99s", "it's", 6},
      {"a\xC2\xA0" "b", "a b", 4},
      {"\xC3\xB3", "\xA2", 2},
      {"\xC5\x93uvre", "\x9Cuvre", 6},
      {"\xE2\x82\xAC" "5", "\x80" "5", 4},
      {"caf\xC3\xA9", "caf\xE9", 5},
      {"\xE2\x80\x9Cq\xE2\x80\x9D", "\x93q\x94", 7},
      {"ok\xE2\x82\xAD" "no", "ok", 2},        // a three-byte character with no fold
      {"ok\xC3\x81" "no", "ok", 2},            // folds to 0xC1, which is not text
      {"ok\xC4\x80" "no", "ok", 2},            // no rule for this lead byte
      {std::string("ab\0cd", 5), "ab", 2},     // zero ends the text
      {"ab\x01" "cd", "ab", 2},                // so does any other control byte
      {"tab\tand\r\nline", "tab\tand\r\nline", 13},
      {"x\xE9y", "x\xE9y", 3},                 // a Latin-1 letter passes through
      {"end\xC3", "end", 3},                   // a character cut by the end is not read past it
      {"end\xE2\x80", "end", 3},
  };
  for (const converter_case &c : cases) {
    uint64_t consumed = 0;
    EXPECT_EQ(converted(c.in, &consumed), c.out) << c.in;
    EXPECT_EQ(consumed, c.consumed) << c.in;
  }
  // The text set, on its edges.
  const unsigned char text[] = {0x08, 0x0A, 0x0D, 0x20, 0x7E, 0x80, 0x82, 0x8D, 0x92, 0x99, 0x9C, 0xA0,
                                0xA3, 0xA7, 0xAB, 0xAE, 0xB0, 0xB4, 0xB7, 0xBB, 0xC0, 0xC7, 0xC9, 0xD6,
                                0xD9, 0xDF, 0xE4, 0xE6, 0xEB, 0xED, 0xEF, 0xF4, 0xF6, 0xF8, 0xFC};
  const unsigned char not_text[] = {0x00, 0x07, 0x0B, 0x0C, 0x0E, 0x1F, 0x7F, 0x81, 0x8E, 0x91, 0x9A, 0x9B,
                                    0x9D, 0xA4, 0xA6, 0xAA, 0xAC, 0xAF, 0xB1, 0xBC, 0xC1, 0xC8, 0xD5, 0xD8,
                                    0xDA, 0xDE, 0xE5, 0xEC, 0xF0, 0xF3, 0xF5, 0xF7, 0xFD, 0xFF};
  for (unsigned char c : text)
    EXPECT_TRUE(is_text_byte(c)) << (int)c;
  for (unsigned char c : not_text)
    EXPECT_FALSE(is_text_byte(c)) << (int)c;
}

TEST_F(TextFormatsTest, KindsByContent)
{
  std::string fortran;
  for (int i = 0; i < 11; i++)
    fortran += "\n      x = y + " + std::to_string(i);
  std::string csv;
  for (int i = 0; i < 10; i++)
    csv += "name;" + std::to_string(i) + ";value\n";
  std::string uneven = csv + "a;b\n";
  struct kind_case {
    const char *name;
    std::string text;
    const char *extension;  // null: not a text file
  };
  const kind_case cases[] = {
      {"fortran", fortran, "f"},
      {"semicolon table", csv, "csv"},
      {"table with an uneven line", uneven + prose(200), "txt"},
      {"table cut by the 2048 bytes examined", csv + std::string(3000, 'x'), "csv"},
      {"latex", "\\documentclass{article}\\begin{document}hi", "tex"},
      {"c, short", "#include <stdio.h>\n", "c"},
      {"php", "<?php echo 1; ?>", "php"},
      {"jsp", "<%@ page import=\"x\" %>", "jsp"},
      {"jsp expression", "<p><%= x %>", "jsp"},
      {"asp", "<% Response.Write(1) %>", "asp"},
      {"html", "<HTML><body>x</body></HTML>", "html"},
      {"c comment over 50 bytes", "/* " + std::string(60, 'a') + " */", "h"},
      {"c comment up to 50 bytes", "/* " + std::string(40, 'a') + " */", nullptr},
      {"prose of 99 bytes", prose(200).substr(0, 99), nullptr},
      {"prose of 100 bytes", prose(200).substr(0, 100), "txt"},
      {"one repeated letter", std::string(300, 'a'), nullptr},
      {"prose with a line break tag", prose(200) + "<br>", "html"},
      {"prose with a paragraph tag", "<p>" + prose(200), "html"},
      {"batch", "@ECHO OFF\r\nrem", "bat"},
      {"vbscript", "<%@ LANGUAGE=\"VBScript\" %>", "asp"},
      {"vcard", "BEGIN:VCARD\r\nVERSION:3.0", "vcf"},
      {"perl", "#!/usr/bin/perl -w\nprint 1;", "pl"},
      {"python", "#!/usr/bin/env python3\n", "py"},
      {"ruby", "#!/usr/bin/ruby\n", "rb"},
      {"perl on a later line only", "#!/bin/sh\n# perl\n", nullptr},
      {"cue sheet", "FILE \"a.wav\" WAVE\n", "cue"},
      // A kind needs more than 9 bytes of text, counted in the block's own bytes.
      {"keyword in 9 bytes", "<%= 12 %>", nullptr},
      {"keyword in 10 bytes", "<%= 123 %>", "jsp"},
      {"keyword and folded letters in 9 bytes", "<%=\xC3\xA9\xC3\xA9\xC3\xA9", nullptr},
      {"keyword and folded letters in 10 bytes", "<%=\xC3\xA9\xC3\xA9\xC3\xA9x", "jsp"},
      {"cue sheet in 9 bytes", "FILE \"a\"\n", nullptr},
  };
  for (const kind_case &c : cases) {
    const probe_result probed = probe_header(concat(bytes_of(c.text), {0}), txt_only);
    EXPECT_EQ(probed.found, c.extension != nullptr) << c.name;
    if (c.extension != nullptr) {
      EXPECT_EQ(probed.extension, c.extension) << c.name;
    }
  }
}

TEST_F(TextFormatsTest, TextInsideAnotherFile)
{
  const std::vector<uint8_t> text = concat(bytes_of(prose(400)), {0});
  const std::vector<uint8_t> html = concat(bytes_of("<html>" + prose(400)), {0});
  const std::vector<uint8_t> script = bytes_of("#!/usr/bin/perl\nprint;\n");
  struct inside_case {
    const char *name;
    std::vector<uint8_t> block;
    const format_descriptor *carving;
    const char *carving_extension;
    bool found;
  };
  const inside_case cases[] = {
      {"no file open", text, nullptr, nullptr, true},
      {"html inside a text file", html, &format_txt, nullptr, false},
      {"html inside an html tx? file", html, &format_txh, "html", true},
      {"text inside a text file", text, &format_txt, nullptr, false},
      {"inside a tar", text, &format_tar, nullptr, false},
  };
  for (const inside_case &c : cases)
    EXPECT_EQ(probe_header(c.block, txt_only, 0, c.carving, c.carving_extension).found, c.found) << c.name;

  // A file whose format finds its own end (a structure walk, a size field or
  // a trailer) is never cut by text, whatever kind the text reads as: it
  // would fail its final check and be lost whole.
  std::vector<uint8_t> zip = {'P', 'K', 3, 4, 20, 0};
  zip.resize(64, 0);
  std::vector<uint8_t> jpg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0};
  jpg.resize(64, 0);
  const std::vector<uint8_t> pdf = bytes_of("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  const format_set with_ending_formats = {&format_txt, &format_jpg, &format_zip, &format_pdf};
  for (const auto &opening : {jpg, zip, pdf}) {
    for (const auto &block : {text, html, script}) {
      const probe_result probed = probe_inside(opening, block, with_ending_formats);
      EXPECT_FALSE(probed.found) << std::string(opening.begin(), opening.begin() + 4) << ": " << probed.extension;
    }
  }
  // Block-size detection counts only the kinds a text announces itself.
  EXPECT_FALSE(probe_header(text, txt_only, 1).found);
  const struct {
    const char *text;
    const char *extension;
  } announced[] = {{"#!/usr/bin/perl\nprint;\n", "pl"}, {"@ECHO OFF\r\n", "bat"},
                   {"<%@ Language=\"VBScript\" %>", "asp"},
                   {"BEGIN:VCARD\r\n", "vcf"},
                   {"FILE \"a.wav\" WAVE\n", "cue"},
                   {"12\nReturn-Path: <a@b>\n", "emlx"},
                   {"\nReceived: from x\n", "emlx"}};
  for (const auto &a : announced)
    EXPECT_EQ(probe_header(bytes_of(a.text), txt_only, 1).extension, a.extension) << a.text;
}

TEST_F(TextFormatsTest, HeaderTexts)
{
  std::string stl_text = "solid cube";
  stl_text.resize(64, ' ');
  stl_text += "facet normal 0 0 1 ";
  std::string stl_binary = "solid ";
  stl_binary.resize(84, ' ');
  struct header_case {
    std::string text;
    const char *extension;  // null: no tx? header
  };
  const header_case cases[] = {
      {"VERSION 1.0 CLASS\r\nBEGIN\r\n", "cls"},
      {"MIME-Version: 1.0\n", "imm"},
      {"Return-Path: <a@b>\n", "imm"},
      {"From a@b Mon Jan  1 00:00:00 2024\n", "imm"},
      {"package Foo::Bar;\n", "pm"},
      {"package\tFoo;\n", "pm"},
      {"packages\n", nullptr},
      {"<REAPER_PROJECT 0.1\n", "rpp"},
      {"{\\rtf1\\ansi hello}", "rtf"},
      {"REGEDIT4\r\n", "reg"},
      {"#!/bin/sh\necho\n", "sh"},
      {"#!/bin/bash\necho\n", "sh"},
      {"ID;PSCALC3\r\n", "slk"},
      {stl_text, "stl"},
      {stl_binary, nullptr},
      {"DatasetHeader Begin\n", "ers"},
      {"ISO-10303-21;\n", "stp"},
      {"<?wpl version=\"1.0\"?>\n", "wpl"},
      {"rtsp://example/a.rm\n", "ram"},
      {"<?xml version=\"1.0\"?><a/>", "xml"},
      {"<?xml version=\"1.0\"?><Grisbi><General Version_grisbi=\"0.6\"/>", "gsb"},
      {"<?xml version=\"1.0\"?><QBFSD/>", "fst"},
      {"<?xml version=\"1.0\"?><html xmlns=\"x\"/>", "html"},
      {std::string("00..SC V10\0x", 12), "dc"},
      {std::string("11..SC V10\0x", 12), nullptr},
      {"TABLE\r\n0,1\r\n\"x\"\r\n", "dif"},
      {"BEGIN:VCALENDAR\r\n", "ics"},
      {"#LyX 1.6 created\n", "lyx"},
      {"#EXTM3U\n", "m3u"},
      {"// <!-- <mdb:mork:z v=\"1.4\"/> -->\n", "msf"},
      {"Opera Hotlist version 2.0\n", "adr"},
      {"REM GENRE Rock\n", "cue"},
  };
  for (const header_case &c : cases) {
    const probe_result probed = probe_header(bytes_of(c.text), txh_only);
    EXPECT_EQ(probed.found, c.extension != nullptr) << c.text;
    if (c.extension != nullptr) {
      EXPECT_EQ(probed.extension, c.extension) << c.text;
    }
  }
  // One mail box is one file: a message header inside it starts nothing.
  EXPECT_FALSE(probe_header(bytes_of("From a@b Mon Jan  1\n"), txh_only, 0, &format_txh, "imm").found);
  EXPECT_TRUE(probe_header(bytes_of("From a@b Mon Jan  1\n"), txh_only, 0, &format_txh, "xml").found);
  EXPECT_TRUE(probe_header(bytes_of("{\\rtf1 x}"), txh_only, 0, &format_txh, "imm").found);
}

TEST_F(TextFormatsTest, CalendarTime)
{
  const std::string calendar = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART;TZID=UTC:20110315T101112\r\n";
  EXPECT_EQ(probe_header(bytes_of(calendar), txh_only).time, 1300183872);
  // Fewer than 15 characters after the colon: no time is read past the text.
  const std::string cut = "BEGIN:VCALENDAR\r\nDTSTART:2011031";
  EXPECT_EQ(probe_header(bytes_of(cut), txh_only).time, 0);
  EXPECT_EQ(probe_header(bytes_of("BEGIN:VCALENDAR\r\n"), txh_only).time, 0);
}

// Real text files from the system, each followed by a zero byte and noise.
TEST_F(TextFormatsTest, RealTextFilesAreCutExactly)
{
  testsupport::TempDir dir;
  std::vector<uint8_t> pydoc_html;
  if (testsupport::run("cd " + dir.path() + " && /usr/bin/python3 -m pydoc -w json > /dev/null") == 0)
    pydoc_html = testsupport::read_file(dir.file("json.html"));
  struct real_case {
    std::string path;
    std::vector<uint8_t> bytes;
    const char *extension;
  };
  std::vector<real_case> cases = {
      {"/usr/include/stdio.h", {}, "c"},
      {"/usr/share/common-licenses/GPL-3", {}, "txt"},
      {"/usr/bin/cpan", {}, "pl"},
      {"/usr/bin/pydoc3", {}, "py"},
      // Header texts win over the kinds the txt check reads from content.
      {"/usr/bin/gunzip", {}, "sh"},
      {"/usr/share/forensics-samples/original-files/text2/test.sh", {}, "sh"},
      {"/etc/fonts/fonts.conf", {}, "xml"},
      {"python3 -m pydoc -w json", pydoc_html, "html"},
  };
  for (real_case &c : cases) {
    if (c.bytes.empty())
      c.bytes = testsupport::read_file(c.path);
    if (c.bytes.empty()) {
      ADD_FAILURE() << c.path << " is missing";
      continue;
    }
    for (uint32_t block_size : {512u, 4096u}) {
      const carve_result carved = carve_file(concat(c.bytes, binary_tail()), block_size, text_formats);
      EXPECT_EQ(carved.extension, c.extension) << c.path;
      EXPECT_EQ(carved.size, c.bytes.size()) << c.path << ", block " << block_size;
    }
  }
  // A UTF-8 file ends at its first character that cannot be folded, wherever
  // that lies: here a character past the first 3000 bytes.
  const std::vector<uint8_t> mime = testsupport::read_file("/usr/share/mime/packages/freedesktop.org.xml");
  ASSERT_GT(mime.size(), 4096u);
  uint64_t first_stop = 0;
  std::vector<unsigned char> out(mime.size() + 1);
  first_stop = utf8_to_latin_lower(out.data(), mime.data(), mime.size());
  ASSERT_GT(first_stop, 3000u);
  ASSERT_LT(first_stop, mime.size());
  EXPECT_EQ(carve_file(mime, 4096, text_formats).size, first_stop);
}

TEST_F(TextFormatsTest, TextBlockCheckEnds)
{
  // UTF-8 prose whose two- and three-byte characters straddle block borders
  // is carved whole.
  std::string french;
  while (french.size() < 20000)
    french += "L\xE2\x80\x99\xC3\xA9t\xC3\xA9 \xC3\xA0 la for\xC3\xAAt, \xE2\x80\x9C" "ca\xC3\xA7" "a\xE2\x80\x9D co\xC3\xBBte 5\xE2\x82\xAC.\n";
  for (uint32_t block_size : {512u, 4096u}) {
    for (size_t shift : {0, 1, 2, 3}) {
      const std::vector<uint8_t> text = bytes_of(std::string(shift, 'a') + french);
      const carve_result carved = carve_file(concat(text, binary_tail()), block_size, text_formats);
      EXPECT_EQ(carved.extension, "txt");
      EXPECT_EQ(carved.size, text.size()) << "block " << block_size << ", shift " << shift;
    }
  }
  // A last block of 9 text bytes or fewer is noise: the file ends with the block before.
  for (size_t tail : {9u, 10u}) {
    const std::vector<uint8_t> text = bytes_of(prose(1024 + tail).substr(0, 1024 + tail));
    EXPECT_EQ(carve_file(concat(text, binary_tail()), 512, text_formats).size, tail > 9 ? 1024 + tail : 1024)
        << tail;
  }
  // An HTML file ends right after its closing tag when the first non-text
  // byte follows within 10 bytes; the position counts file bytes, folded
  // characters before it included.
  std::string page = "<html><body>";
  while (page.size() < 3000)
    page += "caf\xC3\xA9 \xE2\x80\x9Cok\xE2\x80\x9D ";
  page += "</body></HTML>";
  for (const char *after : {"\r\n", "\nabcdefgh"}) {
    const std::vector<uint8_t> file = bytes_of(page + after);
    const carve_result carved = carve_file(concat(file, binary_tail()), 512, text_formats);
    EXPECT_EQ(carved.extension, "html");
    EXPECT_EQ(carved.size, page.size()) << after;
  }
  const std::vector<uint8_t> longer = bytes_of(page + "\nabcdefghij");
  EXPECT_EQ(carve_file(concat(longer, binary_tail()), 512, text_formats).size, longer.size());
}

TEST_F(TextFormatsTest, MailFiles)
{
  // A single message: its byte count, the message, then its property list.
  const std::string message = "Return-Path: <a@b>\nSubject: hi\n\n" + prose(300);
  const std::string plist = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict/></plist>\n";
  const std::string emlx = std::to_string(message.size()) + "\n" + message + plist;
  const carve_result carved = carve_file(concat(bytes_of(emlx), binary_tail()), 512, text_formats);
  EXPECT_EQ(carved.extension, "emlx");
  EXPECT_EQ(carved.size, emlx.size());
  // Shorter than its count says: rejected.
  const std::string cut = "9999\n" + message + plist;
  EXPECT_EQ(carve_file(concat(bytes_of(cut), std::vector<uint8_t>(2000, 0)), 512, text_formats).size, 0u);

  // A mail box is not split at each message: it runs to the next header.
  std::string box;
  for (int i = 0; i < 3; i++) {
    std::string one = "From a@b Mon Jan  1 00:00:0" + std::to_string(i) + " 2024\nSubject: " + std::to_string(i) +
                      "\n\n" + prose(700);
    one.resize((one.size() + 511) / 512 * 512, '\n');
    box += one;
  }
  const std::vector<uint8_t> image = concat(bytes_of(box), bytes_of("{\\rtf1 next}"));
  const carve_result mailbox = carve_file(image, 512, txh_only);
  EXPECT_EQ(mailbox.extension, "imm");
  EXPECT_EQ(mailbox.size, box.size());
  // With the txt check beside it, the header text still decides.
  const carve_result first = carve_file(image, 512, text_formats);
  EXPECT_EQ(first.extension, "imm");
  EXPECT_EQ(first.size, box.size());
}

TEST_F(TextFormatsTest, FooterFinalChecks)
{
  // XML ends after its last '>' and the line break after it.
  for (const char *end : {"\r\n", "\n", "\r", ""}) {
    const std::string xml = "<?xml version=\"1.0\"?>\n<a>" + prose(300) + "</a>" + end;
    const carve_result carved = carve_file(concat(bytes_of(xml + "tail"), binary_tail()), 512, txh_only);
    EXPECT_EQ(carved.extension, "xml");
    EXPECT_EQ(carved.size, xml.size()) << "line end of " << strlen(end);
  }
  const std::string ers = "DatasetHeader Begin\n\tVersion = \"5.0\"\nDatasetHeader End\r\n";
  EXPECT_EQ(carve_file(concat(bytes_of(ers + "junk"), binary_tail()), 512, txh_only).size, ers.size());
}

TEST_F(TextFormatsTest, RandomAndTruncatedDataNeverReadOutOfBounds)
{
  const std::vector<std::string> starts = {
      prose(3000), "#!/usr/bin/perl\n", "BEGIN:VCALENDAR\r\nDTSTART:2011", "12\nReturn-Path: x",
      "<?xml version=\"1.0\"?>", "DatasetHeader Begin", "<html>caf\xC3\xA9 \xE2\x80", "From a@b"};
  for (uint32_t seed = 1; seed <= 48; seed++) {
    std::vector<uint8_t> image = random_bytes(9000, seed);
    const std::string &start = starts[seed % starts.size()];
    const size_t keep = std::min(start.size(), (size_t)(seed * 37) % (start.size() + 1) + 8);
    std::copy_n(start.begin(), keep, image.begin());
    // Text, then non-text bytes at every position of a block.
    for (size_t i = keep; i < image.size(); i += 1 + seed % 700)
      image[i] = (uint8_t)(i % 3 == 0 ? 0xC3 : 0xE2);
    for (uint32_t block_size : {512u, 4096u}) {
      const carve_result carved = carve_file(image, block_size, text_formats);
      EXPECT_LE(carved.size, image.size());
    }
  }
}

}  // namespace
