/*
 * Carves small hand-built database, mail and application data files and checks the extension and
 * exact size each comes out with. Builders assemble the fixtures, tables of carve_case pair them
 * with the expected result, and expect_carved runs each one with other data behind it. That data
 * matters: fixtures with no size of their own are followed by a known header that ends them, the
 * others by junk, so that their size must come from their own fields or records. Further tests
 * cover recording times, failed walks and truncated input.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "carve/catalogue.h"
#include "tests/carve/carve_table.h"
#include "tests/carve/harness.h"
#include "tests/carve/le_writer.h"
#include "tests/support/test_support.h"

using namespace carvetest;
using testsupport::random_bytes;

namespace
{


// The carving tests enable the whole set at once, so a fixture claimed by a different format also
// fails. One format can give several extensions: format_MYI also yields frm.
const format_set data_formats = {&format_mdb, &format_accdb, &format_sqlite, &format_MYI, &format_mdf, &format_ldf,
                                 &format_dbf, &format_fdb,   &format_fob,    &format_fbk, &format_edb, &format_kdb,
                                 &format_qbb, &format_qdf,   &format_tax,    &format_fp7, &format_atd, &format_paf,
                                 &format_hr9, &format_ahn,   &format_sav,    &format_dta, &format_DB,  &format_fs,
                                 &format_dat, &format_fcs,   &format_sp3,    &format_pst, &format_nk2, &format_ab,
                                 &format_imb, &format_sqm,   &format_evt,    &format_reg};

// Parts may be written as bare braces in the tables; {0} is then a single zero byte, not an empty
// part.
bytes joined(std::initializer_list<bytes> parts)
{
  bytes all;
  for (const bytes &part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Random bytes with no header of these formats at a block start.
bytes junk(size_t length, uint32_t seed = 5)
{
  bytes data = random_bytes(length, seed);
  // Block starts are counted from the beginning of this buffer, so its first byte is overwritten
  // too.
  for (size_t i = 0; i < length; i += 512)
    data[i] = 0xAA;
  return data;
}

// A header that ends the file before it where the format has no end of its own.
const bytes next_header = joined({text("SQLite format 3"), bytes(497, 0)});

// A header padded out to whole blocks with random bytes.
bytes padded(const bytes &header, size_t length = 2048)
{
  bytes out = header;
  // The subtraction is unsigned, so the header must not be longer than the length asked for. The
  // fixed seed gives the same filling in every run.
  const bytes fill = junk(length - header.size(), 9);
  out.insert(out.end(), fill.begin(), fill.end());
  return out;
}

// Being in the unnamed namespace, this and the junk and padded above hide the helpers of the same
// names from carve_table.h for the code here. This one always carves with data_formats.
void expect_carved(const std::vector<carve_case> &cases, const bytes &after)
{
  for (const carve_case &c : cases) {
    const carve_result r = carve_file(concat(c.file, after), 512, data_formats);
    EXPECT_EQ(r.found, c.extension != nullptr) << c.name;
    // A null extension cannot be compared with a string, and after a missed header the remaining
    // checks would only repeat the failure.
    if (c.extension == nullptr || !r.found)
      continue;
    EXPECT_EQ(r.extension, c.extension) << c.name;
    EXPECT_EQ(r.size, c.size) << c.name;
  }
}

TEST(DataFormats, FilesWithoutSizeEndAtTheNextHeader)
{
  const bytes frm = {0xFE, 0x01, 0x0A, 0x09};
  // Two variables, ten observations, a label and a time stamp.
  const bytes dta = at(at(at(bytes(109, 0), 0, {0x71, 0x02, 0x01, 0x00, 2, 0, 10, 0, 0, 0}), 10, text("survey")), 91,
                       text("18 Dec 2026 08:00"));
  // One page serves two formats: byte 22 set to 1 makes it mdf and set to 2 makes it ldf, while a
  // non-zero byte 12 must make it neither.
  bytes mdf_page(28, 0);
  mdf_page[0] = 0x01;
  mdf_page[1] = 0x0F;
  mdf_page[24] = 0x63;
  // The size expected is the padded length, because the next header starts exactly there. Rows
  // with a null extension differ from an accepted one in a detail, and expect nothing found
  // although a valid header follows: only a header at the start of the image counts.
  const std::vector<carve_case> cases = {
      {"mdb", padded(joined({{0, 1, 0, 0}, text("Standard Jet DB"), {0}})), "mdb", 2048},
      {"accdb", padded(joined({{0, 1, 0, 0}, text("Standard ACE DB"), {0}})), "accdb", 2048},
      {"MYI", padded({0xFE, 0xFE, 0x07, 0x01}), "MYI", 2048},
      {"frm", padded(frm), "frm", 2048},
      {"frm version 6", padded({0xFE, 0x01, 0x06, 0x09}), nullptr, 0},
      {"frm other table type", padded({0xFE, 0x01, 0x0A, 0x0C}), nullptr, 0},
      {"mdf", padded(at(mdf_page, 22, {0x01})), "mdf", 2048},
      {"ldf", padded(at(mdf_page, 22, {0x02})), "ldf", 2048},
      {"mdf page with a non-zero field", padded(at(at(mdf_page, 22, {0x01}), 12, {1})), nullptr, 0},
      {"fdb", padded(at(bytes(5, 0x41), 5, {0, 0, 0, 0x5C, 0xA0, 0x83, 0x02})), "fdb", 2048},
      {"fob", padded(text("Table 18 Customer\r\n{\r\n  Version List=NAVW17.00;\r\n")), "fob", 2048},
      {"fob NAVNL", padded(text("Codeunit 1 Application\r\n  Version List=NAVNL5.00;\r\n")), "fob", 2048},
      {"fob without version", padded(text("Table 18 Customer\r\n{\r\n  Version List=;\r\n")), nullptr, 0},
      {"fbk", padded(text("TableData 3")), "fbk", 2048},
      {"edb", padded({0x12, 0x34, 0x56, 0x78, 0xEF, 0xCD, 0xAB, 0x89, 0x20, 0x06, 0, 0}), "edb", 2048},
      {"kdb", padded({0x03, 0xD9, 0xA2, 0x9A, 0x65, 0xFB, 0x4B, 0xB5}), "kdb", 2048},
      {"qdf", padded({0xAC, 0x9E, 0xBD, 0x8F, 0, 0}), "qdf", 2048},
      {"tax", padded(joined({text("TTFN"), {1, 1}})), "tax", 2048},
      {"fp7", padded(joined({{0, 1, 0, 0, 0, 2, 0, 1, 0, 5, 0, 2, 0, 2, 0xC0}, text("HBAM7")})), "fp7", 2048},
      {"atd", padded(text("ABS0LUTEDATABASE")), "atd", 2048},
      {"paf", padded(joined({text("500"), {0}, text("500"), {0}, text("PAF")})), "paf", 2048},
      {"ahn", padded(joined({text("dbf"), {0, 1, 2, 3, 4}, text("AHNENBLATT")})), "ahn", 2048},
      {"ahn without dbf", padded(joined({text("xbf"), {0, 1, 2, 3, 4}, text("AHNENBLATT")})), nullptr, 0},
      {"sav", padded(text("$FL2@(#) IBM SPSS STATISTICS")), "sav", 2048},
      {"dta 113", padded(dta), "dta", 2048},
      {"dta 114", padded(at(dta, 0, {0x72})), "dta", 2048},
      {"dta unused byte set", padded(at(dta, 3, {0x01})), nullptr, 0},
      {"dta label not ended", padded(at(dta, 10, bytes(81, 'L'))), nullptr, 0},
      {"dta time stamp not ended", padded(at(dta, 91, bytes(18, '1'))), nullptr, 0},
      {"DB", padded({0x19, 0x01, 0x00, 0x08, 0x02, 0x20}), "DB", 2048},
      {"fs", padded(text("FS21")), "fs", 2048},
      {"dat account", padded({'0', '~', 0, 0, 0, 0, 0, 0}), "dat", 2048},
      {"wab", padded({0x9C, 0xCB, 0xCB, 0x8D, 0x13, 0x75, 0xD2, 0x11, 0x91, 0x58, 0x00, 0xC0, 0x4F, 0x79, 0x56, 0xA4}),
       "wab", 2048},
      {"imb", padded(joined({{0x01, 0, 0, 0}, text("Incredimail ")})), "imb", 2048},
      {"sqm", padded(joined({text("MSQMx"), {0}})), "sqm", 2048},
      {"reg", padded(text("regf"), 4096), "reg", 4096},
      {"CREG", padded(text("CREG"), 4096), "reg", 4096},
  };
  // The 15 characters and 497 zeros of next_header fill one block, so the junk behind it starts on
  // a block boundary.
  expect_carved(cases, joined({next_header, junk(2048)}));
}

TEST(DataFormats, SqliteDatabaseFromTheTool)
{
  const std::string sqlite = "/usr/bin/sqlite3";
  if (!testsupport::have_tool(sqlite))
    GTEST_SKIP() << sqlite;
  testsupport::TempDir dir;
  const std::string db = dir.file("t.sqlite");
  // The 9000-byte blob does not fit in one default page of 4096 bytes, so the database spreads
  // over several pages.
  ASSERT_EQ(testsupport::run(sqlite + " " + db +
                             " 'create table t(a, b); insert into t values (1, randomblob(9000)); "
                             "insert into t values (2, randomblob(300));'"),
            0);
  const bytes file = testsupport::read_file(db);
  ASSERT_GT(file.size(), 4096u);
  // The next file starts right after it; the database itself holds no end.
  const bytes image = concat(file, joined({text("FS21"), junk(4092)}));
  const carve_result r = carve_file(image, 512, data_formats);
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.extension, "sqlite");
  EXPECT_EQ(r.size, file.size());
}

// An FCS 3.0 file whose header numbers are the given 8-character fields.
bytes fcs_file(const std::string &fields, const std::string &text_segment, size_t length)
{
  // The 10-character version field and six 8-character numbers fill the 58-byte header, and the
  // text segment follows directly. The rest is filled up to length, which also cuts a longer text.
  bytes file = text("FCS3.0    " + fields);
  file.resize(58, ' ');
  file = at(file, 58, text(text_segment));
  file.resize(length, 0x42);
  return file;
}

// SP3 recording: the date, then the section table at 700.
bytes sp3_file(uint16_t year, uint8_t month, uint8_t day, std::initializer_list<std::pair<uint32_t, uint32_t>> entries,
               size_t length)
{
  bytes file = {0x03, 0x01, 0, 0, 0, 0, 0, 0};
  put16(file, year);
  for (uint8_t v : {month, day, (uint8_t)12, (uint8_t)30, (uint8_t)0})
    file.push_back(v);
  // Room for 31 table entries of 20 bytes, left zero where unused. Each entry given fills only its
  // first 8 bytes, an offset and a length, both little-endian.
  file.resize(700 + 31 * 20, 0);
  size_t offset = 700;
  for (const auto &entry : entries) {
    file = at(file, offset, joined({le32(entry.first), le32(entry.second)}));
    offset += 20;
  }
  file.resize(length, 0x33);
  return file;
}

// Event-log records of `length` bytes each, then an end-of-file record.
bytes evt_file(std::initializer_list<uint32_t> lengths, const bytes &final_mark)
{
  bytes file;
  // A record's length counts its own 8 bytes of length and tag, so it must be at least 8 or the
  // resize would cut into them.
  for (uint32_t length : lengths) {
    bytes record = le32(length);
    append(record, text("LfLe"));
    record.resize(length, 0x5A);
    append(file, record);
  }
  // The closing record is 0x28 bytes long and has final_mark where the others have their tag; the
  // mark decides whether the walk accepts it.
  bytes last = le32(0x28);
  append(last, final_mark);
  last.resize(0x28, 0x11);
  append(file, last);
  return file;
}

// Mac address book: records of "LJ", a kind byte, 0, the big-endian length.
bytes ab_file(std::initializer_list<uint32_t> lengths, uint8_t kind = 0x1A)
{
  bytes file;
  // The length stored includes the 8-byte record header, and records follow each other without
  // padding.
  for (uint32_t length : lengths) {
    bytes record = {'L', 'J', kind, 0};
    append(record, be32(length));
    record.resize(length, 0x61);
    append(file, record);
  }
  return file;
}

// A dBase III table dated year-month-day, with a 10-character and a 5-digit
// field and `records` records, ended by 0x1A.
bytes dbf_table(uint8_t year, uint8_t month, uint8_t day, uint32_t records)
{
  bytes file = {0x03, year, month, day};
  put32(file, records);
  // Header length 32 + 2 * 32 + 1 = 97, the last byte being the 0x0D that ends the field list. A
  // record is 16 bytes: a deletion flag and fields of 10 and 5.
  put16(file, 32 + 2 * 32 + 1);
  put16(file, 1 + 10 + 5);
  file.resize(32, 0);
  for (const auto &field : {std::make_pair('C', 10), std::make_pair('N', 5)}) {
    bytes descriptor = text("FIELD");
    descriptor.resize(32, 0);
    descriptor[11] = (uint8_t)field.first;
    descriptor[16] = (uint8_t)field.second;
    append(file, descriptor);
  }
  file.push_back(0x0D);
  for (uint32_t i = 0; i < records; i++)
    append(file, " name " + std::to_string(10000 + i) + "   42");
  file.push_back(0x1A);
  return file;
}

TEST(DataFormats, SizesFromHeadersAndRecordChains)
{
  // Six right-justified numbers: start and end of the text, data and analysis segments. The sizes
  // expected below are the furthest end plus 9, so a data end of 3000 gives 3009.
  const std::string fields = "      58    1000    1001    3000       0       0";
  bytes qbb = {0x45, 0x86, 0x00, 0x00, 0x06, 0x00, 0x02, 0x00, 0x01, 0x00};
  // The size stands at 55. 3000 + 512 = 3512 is passed in the block that ends at 3584, and one
  // more block is kept, hence 4096 in the table although the fixture itself has only 3584 bytes.
  qbb = at(qbb, 55, le32(3000));
  bytes qbw = at(at(at(bytes(4, 7), 4, {'V', 0, 0, 0}), 96, text("MAUI")), 52, le32(2));
  bytes dat = joined({text("Client UrlCache MMF Ver 5.2"), {0}, le32(5000)});
  bytes dbx = at({0xCF, 0xAD, 0x12, 0xFE}, 124, le32(2500));
  // Byte 10 selects the layout: with 0x0E the size is 32 bits at 168, with 0x17 it is 64 bits at
  // 184, where 0x0D44 is 3396. The table also expects 0x15 to be refused.
  bytes pst_ansi = at(at(text("!BDN"), 10, {0x0E}), 168, le32(3333));
  bytes pst_unicode = at(at(text("!BDN"), 10, {0x17}), 184, {0x44, 0x0D, 0, 0, 0, 0, 0, 0});
  bytes hr9 = joined({{0xC0, 0xDE, 0xCA, 0xFE, 0, 0, 0, 0}, text("Heredis"), {0x99, 0x20}});
  hr9.resize(1500, 0x01);
  // The signature comes again at 1400 and the expected size is 80 bytes past it, 1480, so the last
  // 20 bytes of the fixture are not part of the file.
  hr9 = at(hr9, 1400, {0xC0, 0xDE, 0xCA, 0xFE});
  // In the sp3 row the first section reaches furthest, to 10240 + 4000 - 1 = 14239, and the zero
  // entry adds nothing. Years in dbf rows are one byte: 99 and 5 are accepted, 50 is not. Offset
  // 64 + 16 is the second field's length; raising it from 5 to 6 makes the fields need 17 bytes in
  // a 16-byte record. Offset 96 is the 0x0D that ends the field list.
  const std::vector<carve_case> cases = {
      {"fcs data end", fcs_file(fields, "/$BEGINDATA/1001/", 3000), "fcs", 3009},
      // Data end 0: the text segment's $ENDDATA gives it.
      {"fcs $ENDDATA",
       fcs_file("      58     200       0       0       0       0", "|$TOT|5|$ENDDATA|4000|$PAR|1|", 4009), "fcs",
       4009},
      {"fcs $ENDANALYSIS beyond data",
       fcs_file("      58     200       0       0       0       0", "|$ENDDATA|1000|$ENDANALYSIS| 2000|", 2009), "fcs",
       2009},
      // Left-justified digits read as 0.
      {"fcs left-justified", fcs_file("58          1000    1001    3000       0       0", "", 3009), "fcs", 3009},
      {"fcs data end before start", fcs_file("      58    1000    3000    1001       0       0", "", 2000), nullptr, 0},
      {"sp3 table", sp3_file(2012, 3, 5, {{10240, 4000}, {0, 0}, {12000, 100}}, 14239), "sp3", 14239},
      {"sp3 no table", sp3_file(2012, 3, 5, {}, 10240), "sp3", 10240},
      {"sp3 1960", sp3_file(1960, 3, 5, {}, 10240), nullptr, 0},
      {"sp3 month 0", sp3_file(2012, 0, 5, {}, 10240), nullptr, 0},
      // A backup is kept up to the block after the one that passes its size +
      // 512.
      {"qbb", padded(qbb, 3584), "qbb", 4096},
      {"qbw", padded(qbw, 3072), "qbw", 3072},
      {"qbw without MAUI", padded(at(qbw, 96, text("MAUX")), 3072), nullptr, 0},
      {"dat history", padded(dat, 5000), "dat", 5000},
      {"dbx", padded(dbx, 2500), "dbx", 2500},
      {"pst 0x0E", padded(pst_ansi, 3333), "pst", 3333},
      {"pst 0x17", padded(pst_unicode, 3396), "pst", 3396},
      {"pst 0x15", padded(at(pst_ansi, 10, {0x15}), 3333), nullptr, 0},
      {"hr9", hr9, "hr9", 1480},
      // The end-of-file record is walked over; the bytes after it end the log.
      {"evt", evt_file({0x30, 0x100, 0x64}, {0x11, 0x11, 0x11, 0x11}), "evt", 0x30 + 0x100 + 0x64 + 0x28},
      {"evt unknown record", evt_file({0x30, 0x100}, {0x11, 0x11, 0x12, 0x11}), "evt", 0x30 + 0x100},
      {"ab", ab_file({0x40, 0x300, 0x21}), "ab", 0x40 + 0x300 + 0x21},
      {"ab kind 0A", ab_file({0x40, 0x20}, 0x0A), "ab", 0x60},
      {"ab kind 0B", ab_file({0x40, 0x20}, 0x0B), nullptr, 0},
      {"dbf 1999", dbf_table(99, 12, 31, 300), "dbf", 97 + 300 * 16 + 1},
      {"dbf 2005", dbf_table(5, 1, 1, 3), "dbf", 97 + 3 * 16 + 1},
      {"dbf 1950", dbf_table(50, 1, 1, 3), nullptr, 0},
      {"dbf month 13", dbf_table(99, 13, 1, 3), nullptr, 0},
      {"dbf fields longer than its records", at(dbf_table(99, 12, 31, 3), 64 + 16, {6}), nullptr, 0},
      {"dbf fields not ended", at(dbf_table(99, 12, 31, 3), 96, {0x20}), nullptr, 0},
  };
  // No known header is meant to follow here, so a size that matches has to come from the fixture
  // itself.
  expect_carved(cases, junk(4096, 13));
}

TEST(DataFormats, ChainRecordTooShortEndsTheFile)
{
  const bytes log = evt_file({0x30, 0x50}, {0x11, 0x11, 0x11, 0x11});
  bytes broken = log;
  // Changes the second record's length from 0x50 to 4, less than its own length and tag. The walk
  // must stop there and keep only the first record.
  broken[0x30] = 4;
  const carve_result r = carve_file(concat(broken, junk(4096)), 512, data_formats);
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.size, 0x30u);
}

TEST(DataFormats, Sp3TakesItsRecordingTime)
{
  const char *saved = getenv("TZ");
  const std::string before = saved != nullptr ? saved : "";
  // The recording time has no zone, so a fixed one makes the expected value the same on every
  // machine. tzset makes the C library take up the change, here and after the old value is put
  // back.
  setenv("TZ", "UTC", 1);
  tzset();
  const probe_result p = probe_header(sp3_file(2012, 3, 5, {}, 10240), data_formats);
  EXPECT_TRUE(p.found);
  EXPECT_EQ(p.time, 1330950600); // 2012-03-05 12:30:00
  EXPECT_EQ(p.min_filesize, 10240u);
  if (saved != nullptr)
    setenv("TZ", before.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(DataFormats, NavisionDatabaseMarkInsideOneIsNoNewFile)
{
  const bytes fdb = at(bytes(5, 0x41), 5, {0, 0, 0, 0x5C, 0xA0, 0x83, 0x02});
  // The last argument is the format of the file being carved when the block turns up. The same
  // bytes are no new header inside an fdb file, but are one inside a file of another format.
  EXPECT_FALSE(probe_header(fdb, data_formats, 0, &format_fdb).found);
  const probe_result inside_other = probe_header(fdb, data_formats, 0, &format_sqlite);
  EXPECT_TRUE(inside_other.found);
  EXPECT_EQ(inside_other.extension, "fdb");
}

// A nickname cache: header, entries of properties, a 12-byte trailer.
bytes nk2_file(const std::vector<std::vector<std::pair<uint16_t, bytes>>> &entries)
{
  bytes file = {0x0D, 0xF0, 0xAD, 0xBA, 0x0A, 0x00, 0x00, 0x00, 1, 0, 0, 0};
  // The entry count ends a 16-byte file header. Each entry then has its own property count,
  // followed by 16-byte property records; a property with a value is followed at once by a 32-bit
  // size and the data.
  put32(file, (uint32_t)entries.size());
  for (const auto &entry : entries) {
    put32(file, (uint32_t)entry.size());
    for (const auto &property : entry) {
      bytes record;
      put16(record, property.first);
      put16(record, 0x3001);
      record.resize(16, 0);
      append(file, record);
      if (!property.second.empty()) {
        put32(file, (uint32_t)property.second.size());
        append(file, property.second);
      }
    }
  }
  append(file, bytes(12, 0));
  return file;
}

TEST(DataFormats, NicknameCacheWalk)
{
  const bytes name = {'A', 0, 'n', 0, 'n', 0, 0, 0};
  // Covers properties with and without a value, and one with an odd size. The walk has to add up
  // to 16 + 105 + 20 + 12 = 153 bytes, with no padding after the 37-byte value.
  const bytes good = nk2_file({{{0x001F, name}, {0x0003, {}}, {0x0102, bytes(37, 9)}}, {{0x000B, {}}}});
  const bytes unknown = nk2_file({{{0x0003, {}}, {0x0040, {}}}});
  const std::vector<carve_case> cases = {
      {"nk2", good, "nk2", good.size()},
  };
  expect_carved(cases, junk(4096, 17));
  const carve_result r = carve_file(concat(unknown, junk(4096, 17)), 512, data_formats);
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.size, 0u);
  // The failure is placed at the start of the property with the unknown type 0x0040: 16 bytes of
  // file header, 4 of property count and 16 of the first property, so 36. The header is still
  // found, but the size of 0 rejects the file.
  EXPECT_EQ(r.offset_error, 16u + 4 + 16);
}

// Truncated copies and random bytes behind every header: under the sanitizers
// nothing may read outside the data.
TEST(DataFormats, DamagedInputIsSafe)
{
  const std::vector<bytes> headers = {
      fcs_file("      58     200       0       0       0       0", "|$ENDDATA|", 300),
      sp3_file(2012, 3, 5, {{0xFFFFFFFF, 0xFFFFFFFF}}, 1000),
      nk2_file({{{0x001F, bytes(4, 1)}}}),
      evt_file({0x30}, {0x22, 0x22, 0x22, 0x22}),
      ab_file({0x10}),
  };
  for (const bytes &header : headers)
    for (size_t cut : {(size_t)1, (size_t)9, header.size() / 2, header.size() - 1}) {
      bytes piece(header.begin(), header.begin() + (long)cut);
      // Seeding with the cut keeps a failure repeatable. Each piece is carved with random bytes
      // behind it and then alone, where the data stops at the cut.
      expect_carved_inside(concat(piece, random_bytes(700, (uint32_t)cut)), 512, data_formats);
      expect_carved_inside(piece, 512, data_formats);
    }
}

} // namespace
