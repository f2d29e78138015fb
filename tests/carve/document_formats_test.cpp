/*
 * Checks that document headers are recognised or refused, and that a file carved out of a longer
 * byte image gets the right extension, size and, for PDF, time. Fixtures are built in memory as a
 * header, filler and a trailer or size field, or are read from the system and from tools. The
 * usual path appends more data, hands the image to carve_file and compares the result;
 * probe_header serves where the header alone decides. A carved size of 0 stands for a rejected
 * file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "carve/catalogue.h"
#include "tests/carve/harness.h"
#include "tests/carve/le_writer.h"
#include "tests/support/test_support.h"

using namespace carvetest;
using testsupport::random_bytes;

namespace {

typedef std::vector<uint8_t> bytes;

const format_set document_formats = {&format_pdf, &format_ps,       &format_wpd, &format_qxd, &format_indd,
                                     &format_one, &format_pap,      &format_njx, &format_cwk, &format_comicdoc,
                                     &format_chm, &format_apa,      &format_abcdp, &format_lnk, &format_ttf,
                                     &format_max, &format_wks};

bytes text(const std::string &s) { return bytes(s.begin(), s.end()); }

// Bytes that hold no header of these formats at a block start.
bytes junk(size_t length, uint32_t seed = 5)
{
  // Overwriting the first byte of each 512-byte block covers 4096-byte blocks too, as their starts
  // are multiples of 512.
  bytes data = random_bytes(length, seed);
  for (size_t i = 0; i < length; i += 512)
    data[i] = 0xAA;
  return data;
}

bytes with(bytes head, size_t offset, const bytes &patch)
{
  // The maximum keeps a patch inside the head from cutting off what lies behind it, while a patch
  // past the end leaves zeros in the gap: six bytes put at offset 2 of an empty head give eight
  // bytes, the first two zero.
  head.resize(std::max(head.size(), offset + patch.size()), 0);
  memcpy(head.data() + offset, patch.data(), patch.size());
  return head;
}

bytes le32(uint32_t v)
{
  bytes out;
  put32(out, v);
  return out;
}

void expect_cut(const bytes &file, uint64_t expected, const char *extension, const std::string &what)
{
  // A marker inside one 4096-byte block may straddle two 512-byte ones, so both sizes run. The
  // data behind the file keeps a carve to the end of the image from passing for the right size.
  for (uint32_t block_size : {512u, 4096u}) {
    const carve_result carved = carve_file(concat(file, junk(20000)), block_size, document_formats);
    EXPECT_TRUE(carved.found) << what;
    EXPECT_EQ(carved.extension, extension) << what;
    EXPECT_EQ(carved.size, expected) << what << ", block " << block_size;
  }
}

// A PDF body of `length` bytes before its trailer.
bytes pdf(const std::string &head, size_t length, const std::string &tail = "%%EOF\n")
{
  bytes file = text(head);
  // The length counts the head too, and a longer head gets no filler, which also keeps the
  // unsigned subtraction from wrapping. With length 3000 and the default tail the file has 3006
  // bytes.
  const bytes body = junk(length > file.size() ? length - file.size() : 0, 9);
  append(file, body);
  append(file, tail);
  return file;
}

TEST(PdfCarve, EndsAfterTheLastEofMarkerAndOneLineEnd)
{
  const std::string head = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n";
  const struct {
    const char *what;
    std::string tail;
    size_t kept;  // bytes of the tail kept
  } rows[] = {
      {"line feed", "%%EOF\n", 6},
      {"two line feeds", "%%EOF\n\n", 6},
      {"carriage return and line feed", "%%EOF\r\n", 7},
      {"carriage return", "%%EOF\r", 6},
      {"no line end", "%%EOF", 5},
      {"an earlier update and the final one", "%%EOF\nxref\n0 1\n%%EOF\n", 21},
  };
  // The row with an update keeps 6 + 5 + 4 + 6 = 21 bytes, its whole tail, so the earlier marker
  // must not stop the carve. A second line feed falls outside the file.
  for (const auto &row : rows) {
    const bytes file = pdf(head, 3000, row.tail);
    expect_cut(file, file.size() - row.tail.size() + row.kept, "pdf", row.what);
  }
  expect_cut(pdf("%PDF-1.3\n%<</Illustrator 13>>\n", 2000), 2000 + 6, "ai", "Illustrator");
  // No marker at all: nothing ends it.
  EXPECT_EQ(carve_file(concat(pdf(head, 3000, ""), junk(3000)), 512, document_formats).size, 0u);
}

TEST(PdfCarve, LinearizedFileEndsAtItsLength)
{
  const std::string dictionary = "%PDF-1.5\n4 0 obj\n<< /Linearized 1 /L\r\n 12345 /H [ 1 2 ] >>\nendobj\n";
  // The default trailer takes 6 bytes, so the body stops at 12339 for the total to equal the /L
  // value.
  const bytes file = pdf(dictionary, 12345 - 6);
  ASSERT_EQ(file.size(), 12345u);
  expect_cut(file, 12345, "pdf", "marker in the last 20 bytes");
  // An incremental update after the length is not part of it.
  bytes updated = file;
  append(updated, "xref\n0 1\ntrailer\n<< >>\n%%EOF\n");
  expect_cut(updated, 12345, "pdf", "update after the length");
  // The marker further back than 20 bytes from the length: rejected.
  bytes moved = pdf(dictionary, 12345 - 6 - 30);
  // The marker now starts at 12309 and 30 bytes follow its line end, while the total stays 12345,
  // so the length alone cannot be what rejects the file.
  append(moved, junk(30, 2));
  ASSERT_EQ(moved.size(), 12345u);
  EXPECT_EQ(carve_file(concat(moved, junk(20000)), 512, document_formats).size, 0u);
  // Carved shorter than the length (the next header came first): rejected.
  const bytes next = pdf("%PDF-1.4\n", 600);
  // The second header sits at 8192, a multiple of 512, so carving stops there, short of the 12345
  // bytes promised.
  EXPECT_EQ(carve_file(concat(bytes(file.begin(), file.begin() + 8192), next), 512, document_formats).size, 0u);
  // A dictionary without /L before its end is cut at its marker.
  const bytes no_length = pdf("%PDF-1.5\n<< /Linearized 1 >> /L 99\n", 3000);
  expect_cut(no_length, no_length.size(), "pdf", "no length entry");
}

TEST(PdfCarve, CreationDateOfTheXmpPacketBecomesTheTime)
{
  // 2009-05-17 10:20:30 on the UTC clock the tests run with.
  const int64_t may_17 = 1242555630;
  // The suffixes +02:00 and Z leave the expected time unchanged: the clock digits are taken as
  // they stand, whatever zone follows.
  const struct {
    const char *what;
    size_t at;  // where the key starts
    std::string key;
    int64_t time;
  } rows[] = {
      {"attribute in double quotes", 1000, "xap:CreateDate=\"2009-05-17T10:20:30+02:00\"", may_17},
      {"attribute in single quotes", 1000, "xap:CreateDate='2009-05-17T10:20:30Z'", may_17},
      {"element", 1000, "<xap:CreateDate>2009-05-17T10:20:30</xap:CreateDate>", may_17},
      {"key across two 4096-byte pieces", 4090, "xap:CreateDate=\"2009-05-17T10:20:30\"", may_17},
      {"key after a piece boundary", 8192, "xap:CreateDate=\"2009-05-17T10:20:30\"", may_17},
      {"other first byte", 1000, "xap:CreateDate 2009-05-17T10:20:30", 0},
      {"newer namespace", 1000, "xmp:CreateDate=\"2009-05-17T10:20:30\"", 0},
  };
  for (const auto &row : rows) {
    bytes file = pdf("%PDF-1.4\n", 12000);
    // The key overwrites filler in place, so the size stays 12006. At 4090 its 14-character name
    // crosses offset 4096, so a search that works in pieces has to carry the end of one over to
    // the next.
    memcpy(file.data() + row.at, row.key.data(), row.key.size());
    const carve_result carved = carve_file(concat(file, junk(5000)), 512, document_formats);
    EXPECT_EQ(carved.size, file.size()) << row.what;
    EXPECT_EQ(carved.time, row.time) << row.what;
  }
}

// Documents real programs wrote, and the sample PDFs of the forensics images.
TEST(PdfCarve, ToolMadeDocumentsAreCutExactly)
{
  std::string skipped;
  const char *originals[] = {"text1/a-text.pdf", "text1/a-text-pass-A5d.pdf", "text1/a-text-pass-peanuts.pdf",
                             "text2/d-text.pdf"};
  for (const char *name : originals) {
    const bytes file = testsupport::read_file(std::string("/usr/share/forensics-samples/original-files/") + name);
    if (file.empty()) {
      skipped += std::string(" ") + name;
      continue;
    }
    expect_cut(file, file.size(), "pdf", name);
  }
  testsupport::TempDir dir;
  // The tools form a chain: Ghostscript reads groff's output and qpdf reads Ghostscript's PDF. A
  // missing tool therefore drops the rows nested below it as well, and just the first one missing
  // is named.
  if (!testsupport::have_tool("/usr/bin/groff")) {
    skipped += " groff";
  } else {
    testsupport::write_file(dir.file("t.tr"), "Hello\n.br\nSome text for a page.\n");
    ASSERT_EQ(testsupport::run("/usr/bin/groff -Tps " + dir.file("t.tr") + " > " + dir.file("t.ps")), 0);
    const bytes ps = testsupport::read_file(dir.file("t.ps"));
    expect_cut(ps, ps.size(), "ps", "groff");
    if (!testsupport::have_tool("/usr/bin/gs")) {
      skipped += " gs";
    } else {
      const std::string gs = "/usr/bin/gs -q -dBATCH -dNOPAUSE -dSAFER ";
      ASSERT_EQ(testsupport::run(gs + "-sDEVICE=pdfwrite -sOutputFile=" + dir.file("t.pdf") + " " + dir.file("t.ps")), 0);
      ASSERT_EQ(testsupport::run(gs + "-sDEVICE=eps2write -sOutputFile=" + dir.file("t.eps") + " " + dir.file("t.ps")), 0);
      const bytes made = testsupport::read_file(dir.file("t.pdf"));
      expect_cut(made, made.size(), "pdf", "ghostscript");
      // An EPS has no end rule: it runs to the next header.
      const bytes eps = testsupport::read_file(dir.file("t.eps"));
      // The PDF has to start on a block for its header to end the EPS. An EPS of 1000 bytes would
      // get 24 spaces; the outer remainder gives none when the size already fits.
      const bytes padded = concat(eps, bytes((512 - eps.size() % 512) % 512, ' '));
      const carve_result carved = carve_file(concat(padded, made), 512, document_formats);
      EXPECT_EQ(carved.extension, "eps");
      EXPECT_EQ(carved.size, padded.size());
      if (!testsupport::have_tool("/usr/bin/qpdf")) {
        skipped += " qpdf";
      } else {
        ASSERT_EQ(testsupport::run("/usr/bin/qpdf --linearize " + dir.file("t.pdf") + " " + dir.file("lin.pdf")), 0);
        const bytes linearized = testsupport::read_file(dir.file("lin.pdf"));
        expect_cut(linearized, linearized.size(), "pdf", "qpdf --linearize");
      }
    }
  }
  // The skip comes last so that the fixtures present are checked first; GoogleTest still reports a
  // failure if one of those checks failed.
  if (!skipped.empty())
    GTEST_SKIP() << "rows skipped, fixtures not installed:" << skipped;
}

TEST(PsCarve, EndsRightAfterTheEofComment)
{
  const struct {
    const char *what;
    std::string first_line;
    const char *extension;
  } heads[] = {
      {"PostScript", "%!PS-Adobe-3.0\n", "ps"},
      {"EPSF after a line feed is still PostScript", "%!PS-Adobe-\nEPSF-3.0\n", "ps"},
      {"EPS", "%!PS-Adobe-3.0 EPSF-3.0\n", "eps"},
  };
  for (const auto &head : heads)
    EXPECT_EQ(probe_header(text(head.first_line), document_formats).extension, head.extension) << head.what;

  // "%%EOF" straddling two blocks, wholly inside one, and ending right at
  // a block's end (its line end in the next block), with each line end.
  const struct {
    std::string tail;
    size_t kept;  // bytes of the tail kept after "%%EOF"
  } tails[] = {{"\n", 1}, {"\r\n", 2}, {"\r", 1}, {"", 0}, {"\n\n", 1}};
  // At 507 the marker fills bytes 507 to 511 and its line end opens the next block; at 506 a CR LF
  // pair is itself split, CR at 511 and LF at 512. 510 and 1020 split the marker, and 4090, 4091
  // and 4094 repeat these cases for 4096-byte blocks.
  for (size_t at : {506u, 507u, 510u, 1020u, 3000u, 4090u, 4091u, 4094u}) {
    for (const auto &tail : tails) {
      bytes file = text("%!PS-Adobe-3.0\n");
      append(file, junk(at - file.size(), 3));
      append(file, "%%EOF" + tail.tail);
      expect_cut(file, at + 5 + tail.kept, "ps", "footer at " + std::to_string(at) + ", tail " +
                                                     std::to_string(tail.tail.size()));
    }
  }
  // Without "%%EOF" the file keeps the size it was carved to.
  bytes open_ended = text("%!PS-Adobe-3.0\n");
  append(open_ended, junk(5000 - open_ended.size(), 3));
  const bytes next = text("%!PS-Adobe-3.0\n%%EOF");
  // 120 bytes of filler bring the 5000 to 5120, ten blocks, so that the next header lies on a
  // block start.
  bytes aligned = concat(open_ended, junk(5120 - open_ended.size(), 4));
  EXPECT_EQ(carve_file(concat(aligned, next), 512, document_formats).size, aligned.size());
}

TEST(TtfCarve, FontsOfTheSystemAreCutExactly)
{
  std::vector<std::string> fonts;
  if (DIR *folder = opendir("/usr/share/fonts/truetype/dejavu")) {
    while (dirent *entry = readdir(folder)) {
      const std::string name = entry->d_name;
      // The length check comes first because size() - 4 would wrap for shorter names, such as the
      // . and .. that readdir returns.
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ttf") == 0)
        fonts.push_back("/usr/share/fonts/truetype/dejavu/" + name);
    }
    closedir(folder);
  }
  if (fonts.empty())
    GTEST_SKIP() << "fonts-dejavu-core is not installed";
  for (const std::string &font : fonts) {
    const bytes file = testsupport::read_file(font);
    const carve_result carved = carve_file(concat(file, junk(10000)), 4096, document_formats);
    EXPECT_EQ(carved.extension, "ttf") << font;
    EXPECT_EQ(carved.size, file.size()) << font;
  }
}

// A table directory of `tables` records, each naming `length` bytes at
// 4096 * (its index + 1).
bytes ttf_directory(uint16_t tables, uint16_t range, uint16_t selector, uint16_t shift, uint32_t length = 1000)
{
  bytes out = {0x00, 0x01, 0x00, 0x00};
  for (uint16_t v : {tables, range, selector, shift}) {
    out.push_back((uint8_t)(v >> 8));
    out.push_back((uint8_t)v);
  }
  for (uint16_t i = 0; i < tables; i++) {
    // Each record is a tag, a checksum, an offset and a length, 16 bytes written high byte first.
    // Even 17 records end at 12 + 272 = 284, well before the first table at 4096.
    const uint32_t fields[4] = {0x61626364, 0, 4096u * (i + 1), length};
    for (uint32_t v : fields)
      for (int b = 3; b >= 0; b--)
        out.push_back((uint8_t)(v >> (8 * b)));
  }
  return out;
}

TEST(TtfHeader, TableDirectoryRulesDecide)
{
  // For n tables the range is 16 times the largest power of two not above n, the selector is that
  // power's exponent and the shift is 16 * n minus the range: 17 tables give 256, 4 and 272 - 256
  // = 16. A count of zero is refused.
  const struct {
    const char *what;
    bytes head;
    bool accepted;
  } rows[] = {
      {"16 tables, 256, 4, 0", ttf_directory(16, 256, 4, 0), true},
      {"16 tables, range shift 16", ttf_directory(16, 256, 4, 16), false},
      {"one table", ttf_directory(1, 16, 0, 0), true},
      {"17 tables, 256, 4, 16", ttf_directory(17, 256, 4, 16), true},
      {"17 tables, selector 5", ttf_directory(17, 512, 5, 0xFFF0), false},
      {"no table", ttf_directory(0, 16, 0, 0), false},
  };
  for (const auto &row : rows)
    EXPECT_EQ(probe_header(row.head, document_formats).found, row.accepted) << row.what;
  // The last table ends at 4096 * 3 + 1001; the file at the next multiple of 4.
  bytes font = ttf_directory(3, 32, 1, 16, 1001);
  // The tables hold plain filler, since the size follows from offsets and lengths: 12288 + 1001 =
  // 13289, padded to 13292.
  font.resize(4096 * 3 + 1004, 0x11);
  expect_cut(font, font.size(), "ttf", "three tables");
}

// A shortcut laid out as Windows writes it: header, item list, location
// block, counted strings, extra data blocks and their terminal block.
bytes shortcut(uint32_t flags, uint32_t extra_blocks)
{
  bytes out = {0x4C, 0x00, 0x00, 0x00, 0x01, 0x14, 0x02, 0x00, 0x00, 0x00,
               0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  put32(out, flags);
  out.resize(76, 0);
  if (flags & 0x01) {
    // This size leaves out its own two bytes, unlike that of the location block, so the list takes
    // 42 bytes.
    put16(out, 40);
    append(out, junk(40, 21));
  }
  if (flags & 0x02) {
    put32(out, 60);  // counts its own four bytes
    append(out, junk(56, 22));
  }
  // The strings come in flag order, and each count is in characters: with 0x80 set, 7 stands for
  // 14 bytes.
  for (uint32_t flag : {0x04u, 0x08u, 0x10u, 0x20u, 0x40u}) {
    if ((flags & flag) == 0)
      continue;
    put16(out, 7);
    append(out, junk((flags & 0x80) != 0 ? 14 : 7, flag));
  }
  for (uint32_t i = 0; i < extra_blocks; i++) {
    // The size includes its own four bytes, so blocks of 24, 32 and 40 bytes carry 20, 28 and 36
    // bytes of data.
    put32(out, 24 + 8 * i);
    append(out, junk(20 + 8 * i, 30 + i));
  }
  // A zero size ends the list and counts towards the file's length, even when no extra block came
  // before it.
  put32(out, 0);
  return out;
}

TEST(LnkCarve, TheWalkOverItsPartsGivesTheLength)
{
  const struct {
    const char *what;
    uint32_t flags;
    uint32_t extra_blocks;
  } rows[] = {
      {"item list, location, relative path, Unicode", 0x01 | 0x02 | 0x08 | 0x80, 2},
      {"every string, 8-bit", 0x01 | 0x02 | 0x04 | 0x08 | 0x10 | 0x20 | 0x40, 1},
      {"no part but the extra data", 0, 0},
      {"location only, three extra blocks", 0x02, 3},
  };
  // The first row adds up to 76 + 42 + 60 + 16 + 24 + 32 + 4 = 254 bytes: header, item list,
  // location, one Unicode string, two extra blocks and the terminal one.
  for (const auto &row : rows) {
    const bytes file = shortcut(row.flags, row.extra_blocks);
    expect_cut(file, file.size(), "lnk", row.what);
  }
  // A part running past the probe block refuses the header.
  bytes past = shortcut(0x01, 0);
  // The item list's size becomes 0xFFF0, or 65520, which would put its end at 76 + 2 + 65520 =
  // 65598.
  past[76] = 0xF0;
  past[77] = 0xFF;
  EXPECT_FALSE(probe_header(past, document_formats).found);
  bytes long_extra = shortcut(0, 1);
  put32(long_extra, 0);
  // With no flags set, the first extra block's size sits right behind the header at 76. The value
  // is still positive as a signed number, so a sign check would not catch it.
  memcpy(long_extra.data() + 76, le32(0x7FFFFFF0).data(), 4);
  EXPECT_FALSE(probe_header(long_extra, document_formats).found);
}

TEST(InddCarve, KeepsAtMostTenPagesPastItsCount)
{
  bytes head = {0x06, 0x06, 0xED, 0xF5, 0xD8, 0x1D, 0x46, 0xE5, 0xBD, 0x31, 0xEF, 0xE7,
                0xFE, 0x74, 0xB7, 0x1D, 'D',  'O',  'C',  'U',  'M',  'E',  'N',  'T'};
  head = with(head, 280, le32(9));  // (9 + 1) pages of 4096 bytes
  const uint64_t counted = 40960;
  // A second header with a count of 0 ends each carve at the wanted length; those lengths are
  // multiples of 4096, so it falls on a block start.
  const bytes next = with(head, 280, le32(0));
  const struct {
    const char *what;
    uint64_t carved;
    uint64_t size;
  } rows[] = {
      {"100 KiB past its count", counted + 102400, counted + 40960},
      {"a little past", counted + 8192, counted + 8192},
      {"short of its count", counted - 8192, 0},
  };
  // Ten pages are 40960 bytes, so 102400 extra bytes are cut down to that and 8192 are kept whole.
  // Two pages short of the count rejects the file.
  for (const auto &row : rows) {
    const bytes file = concat(head, junk(row.carved - head.size(), 8));
    EXPECT_EQ(carve_file(concat(file, next), 4096, document_formats).size, row.size) << row.what;
  }
}

TEST(DocumentHeaders, SignaturesAndTheirFieldsDecide)
{
  const bytes one_magic = {0xE4, 0x52, 0x5C, 0x7B, 0x8C, 0xD8, 0xA7, 0x4D,
                           0xAE, 0xB1, 0x53, 0x78, 0xD0, 0x29, 0x96, 0xD3};
  const bytes chm_magic = {'I', 'T', 'S', 'F', 3, 0, 0, 0, 0x60, 0, 0, 0, 1, 0, 0, 0};
  const bytes njx = with({0x04, 'N', 'j', 0x0F}, 6, text("NJStar"));
  const bytes plist = with(text("bplist00"), 9, {0x01});
  const struct {
    const char *what;
    bytes head;
    const char *extension;  // null: refused
    // The 24 and 200 in the rows are the ends of the four-byte size fields at 20 and 196; the
    // other rows expect 0.
    uint64_t min_filesize;
  } rows[] = {
      {"WordPerfect", with({0xFF, 'W', 'P', 'C'}, 20, le32(1000)), "wpd", 24},
      {"OneNote", with(one_magic, 196, le32(5000)), "one", 200},
      {"Quark at 0", text("XPR3...."), "qxd", 0},
      {"Quark Intel", with({}, 2, text("IIXPR3")), "qxp", 0},
      {"Quark Motorola", with({}, 2, text("MMXPR3")), "qxp", 0},
      {"Papyrus", text("PAP1"), "pap", 0},
      {"NJStar", njx, "njx", 0},
      {"NJStar without its name", with(njx, 6, text("NJStor")), nullptr, 0},
      {"AppleWorks", with({0x06, 0x07, 0xE1, 0x00}, 4, text("BOBO")), "cwk", 0},
      {"Comic Life", text("fLmC0001"), "comicdoc", 0},
      {"HTML Help", with(chm_magic, 104, le32(9000)), "chm", 0},
      {"APA", with({}, 8, text("com.apa.Document")), "apa", 0},
      {"property list, byte 9 is 1", plist, "abcdp", 0},
      {"property list, byte 9 is 2", with(plist, 9, {2}), nullptr, 0},
      {"PaperPort", text("ViGF"), "max", 0},
      {"Lotus 1-2-3", {0x00, 0x00, 0x02, 0x00, 0x04, 0x04, 0x06, 0x00, 0x08, 0x00}, "wks", 0},
      {"Lotus 1-2-3 release 4", {0x00, 0x00, 0x1A, 0x00, 0x02, 0x10, 0x04, 0x00}, "wk4", 0},
  };
  for (const auto &row : rows) {
    const probe_result probed = probe_header(row.head, document_formats);
    EXPECT_EQ(probed.found, row.extension != nullptr) << row.what;
    if (row.extension == nullptr)
      continue;
    EXPECT_EQ(probed.extension, row.extension) << row.what;
    EXPECT_EQ(probed.min_filesize, row.min_filesize) << row.what;
  }
}

TEST(DocumentCarve, SizeFieldsAndTrailersEndTheFile)
{
  const bytes one_magic = {0xE4, 0x52, 0x5C, 0x7B, 0x8C, 0xD8, 0xA7, 0x4D,
                           0xAE, 0xB1, 0x53, 0x78, 0xD0, 0x29, 0x96, 0xD3};
  const bytes chm_magic = {'I', 'T', 'S', 'F', 3, 0, 0, 0, 0x60, 0, 0, 0, 1, 0, 0, 0};
  // One byte written at size - 1 stretches the file with zeros to exactly the size its field
  // states: 7000 puts 0x42 at 6999.
  auto sized = [](bytes head, size_t offset, uint32_t size) {
    return with(with(head, offset, le32(size)), size - 1, {0x42});
  };
  // The length includes the head and must not be below it, or the unsigned subtraction wraps. The
  // footer comes on top, giving 5004 bytes for the NJStar row.
  auto ending = [](bytes head, size_t length, const bytes &footer) {
    bytes file = concat(head, junk(length - head.size(), 6));
    append(file, footer);
    return file;
  };
  // The four bytes after 0xF3 belong to the file: the expected end is 3008, not 3004.
  const bytes cwk = ending(with({0x06, 0x07, 0xE1, 0x00}, 4, text("BOBO")), 3000, {0xF0, 0xF1, 0xF2, 0xF3, 1, 2, 3, 4});
  const struct {
    const char *what;
    bytes file;
    const char *extension;
  } rows[] = {
      {"WordPerfect", sized({0xFF, 'W', 'P', 'C'}, 20, 7000), "wpd"},
      {"OneNote", sized(one_magic, 196, 9000), "one"},
      {"HTML Help", sized(chm_magic, 104, 12345), "chm"},
      {"NJStar", ending(with({0x04, 'N', 'j', 0x0F}, 6, text("NJStar")), 5000, {0x4E, 0x4A, 0x2A, 0x04}), "njx"},
      {"AppleWorks", cwk, "cwk"},
  };
  for (const auto &row : rows)
    expect_cut(row.file, row.file.size(), row.extension, row.what);
  // A size field that was never reached rejects the file.
  const bytes unreached = with({0xFF, 'W', 'P', 'C'}, 20, le32(1 << 20));
  EXPECT_EQ(carve_file(concat(unreached, junk(5000)), 512, document_formats).size, 0u);
}

}  // namespace
