/*
 * Checks how compound documents are recognised, named and measured when carved. An ole_layout
 * describes a document and ole_file() turns it into bytes, with the allocation tables worked out
 * from the number of data sectors; tests then damage single fields, cut the file short or put
 * other data behind it. Names come from directory entries or from texts in the data, while the
 * length comes from the FAT or, for some files made by tools, from the next document's header.
 * Tests that use external programs or installed files report a skip for rows they could not build,
 * after checking the others.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/byte_write.h"
#include "carve/catalogue.h"
#include "tests/carve/harness.h"
#include "tests/carve/jpeg_fixture.h"
#include "tests/carve/le_writer.h"
#include "tests/support/test_support.h"

using namespace carvetest;
using testsupport::random_bytes;

namespace {

typedef std::vector<uint8_t> bytes;

const format_set ole_formats = {&format_doc};

// kEnd closes a sector chain; kFree marks a table entry that names no sector.
const uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF;

// at() is asked for the last of the four bytes, so a write that would run past the end throws
// instead of damaging memory.
void set32(bytes &b, size_t at, uint32_t v) { put_le32(&b.at(at + 3) - 3, v); }

struct ole_entry {
  std::string name;
  uint8_t type;  // 1 storage, 2 stream, 5 root
  // Written to the directory as given and not tied to where ole_file() puts the data, so a test
  // can name a sector that does not exist.
  uint32_t start;
  uint32_t size;
};

// The defaults give 512-byte sectors and four of data; a shift of 12 gives 4096-byte sectors. The
// directory sector holds 4 entries of 128 bytes in the first case and 32 in the second, and
// ole_file() drops any beyond that.
struct ole_layout {
  unsigned shift = 9;
  std::vector<ole_entry> entries;  // one directory sector
  uint32_t data_sectors = 4;
  // No data is written for these; they only count when the number of FAT sectors is worked out.
  uint32_t trailing_free = 0;  // free sectors named by the FAT past the data
  std::string data_text;       // written at the start of the data sectors
};

// A compound file as the published layout has it: header sector, FAT
// sectors, DIFAT sectors, one directory sector, then the data sectors, all
// chained in the FAT.
bytes ole_file(const ole_layout &layout)
{
  // `per` is the number of 4-byte entries in a sector: 128 or 1024.
  const uint32_t ss = 1u << layout.shift, per = ss / 4;
  uint32_t fat = 1, difat = 0;
  // The FAT has to cover its own sectors and the DIFAT's too, so both counts depend on each other
  // and are repeated until they settle. With 15360 data sectors of 512 bytes the first round gives
  // 121 FAT sectors and 1 DIFAT sector, and the second, now over 15483 sectors, gives the same.
  for (int round = 0; round < 8; round++) {
    const uint32_t total = fat + difat + 1 + layout.data_sectors + layout.trailing_free;
    fat = (total + per - 1) / per;
    // Rounded up over per - 1, since the last entry of a DIFAT sector is its link and names no FAT
    // sector.
    difat = fat > 109 ? (fat - 109 + per - 2) / (per - 1) : 0;
  }
  const uint32_t dir = fat + difat, data0 = dir + 1;
  const uint32_t sectors = data0 + layout.data_sectors;
  bytes file((size_t)(sectors + 1) * ss, 0);
  // The header takes the space of one sector and has no number, so sector 0 starts at `ss` and
  // sector 1 at twice that.
  auto sector = [&](uint32_t n) { return (size_t)(n + 1) * ss; };
  const uint8_t magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  memcpy(file.data(), magic, 8);
  file[0x18] = 0x3E;
  file[0x1A] = layout.shift == 12 ? 4 : 3;
  file[0x1C] = 0xFE;
  file[0x1D] = 0xFF;
  file[0x1E] = (uint8_t)layout.shift;
  file[0x20] = 6;
  set32(file, 0x2C, fat);
  set32(file, 0x30, dir);
  set32(file, 0x38, 4096);
  set32(file, 0x3C, kEnd);
  // DIFAT sectors follow the FAT directly, so the first one has the number `fat`.
  set32(file, 0x44, difat != 0 ? fat : kEnd);
  set32(file, 0x48, difat);
  // DIFAT: 109 entries in the header, the rest in DIFAT sectors whose last
  // entry links to the next.
  for (uint32_t i = 0; i < 109; i++)
    set32(file, 0x4C + 4 * i, i < fat ? i : kFree);
  for (uint32_t d = 0; d < difat; d++) {
    for (uint32_t i = 0; i < per - 1; i++) {
      // Continues the numbering after the header's 109 entries: the first DIFAT sector starts at
      // 109, and with 512-byte sectors the second starts at 236.
      const uint32_t k = 109 + d * (per - 1) + i;
      set32(file, sector(fat + d) + 4 * i, k < fat ? k : kFree);
    }
    set32(file, sector(fat + d) + 4 * (per - 1), d + 1 < difat ? fat + d + 1 : kEnd);
  }
  // FAT sectors are numbered from 0 without gaps, so entry n is found by division alone: with
  // 512-byte sectors entry 130 is slot 2 of sector 1.
  auto fat_set = [&](uint32_t n, uint32_t v) { set32(file, sector(n / per) + 4 * (n % per), v); };
  // Every entry starts as free and the loops below overwrite those in use, so this has to come
  // first; what is left past the data stays free.
  for (uint32_t n = 0; n < fat * per; n++)
    fat_set(n, kFree);
  for (uint32_t n = 0; n < fat; n++)
    fat_set(n, 0xFFFFFFFD);
  for (uint32_t n = fat; n < dir; n++)
    fat_set(n, 0xFFFFFFFC);
  fat_set(dir, kEnd);
  // All data sectors form a single chain, whatever streams the directory lists.
  for (uint32_t n = data0; n < sectors; n++)
    fat_set(n, n + 1 < sectors ? n + 1 : kEnd);
  for (size_t i = 0; i < layout.entries.size() && i < ss / 128; i++) {
    const ole_entry &e = layout.entries[i];
    const size_t at = sector(dir) + 128 * i;
    // Names are stored as 16-bit characters; the high bytes stay zero from the file's initial
    // fill. The limit of 31 leaves room for the terminator in the 64-byte field.
    for (size_t c = 0; c < e.name.size() && c < 31; c++)
      file[at + 2 * c] = (uint8_t)e.name[c];
    // Length in bytes with the terminator, so "Workbook" gives 18.
    file[at + 64] = (uint8_t)(2 * (e.name.size() + 1));
    file[at + 66] = e.type;
    set32(file, at + 116, e.start);
    set32(file, at + 120, e.size);
  }
  // The random fill has to go in before the text, which would otherwise be overwritten. The text
  // is copied without a length check, so `data_sectors` must be large enough to hold it.
  const bytes fill = random_bytes((size_t)layout.data_sectors * ss, 11);
  memcpy(file.data() + sector(data0), fill.data(), fill.size());
  memcpy(file.data() + sector(data0), layout.data_text.data(), layout.data_text.size());
  return file;
}

// The data area keeps its default of four sectors, 2048 bytes, unless the caller changes it
// afterwards; longer text needs that.
ole_layout with_entries(std::vector<ole_entry> entries, std::string data_text = "")
{
  ole_layout layout;
  layout.entries = std::move(entries);
  layout.data_text = std::move(data_text);
  return layout;
}

// Tests put this entry first, as the directory's root; the streams come after it.
ole_entry root() { return {"Root Entry", 5, kEnd, 0}; }
ole_entry stream(const std::string &name, uint32_t size = 100) { return {name, 2, 0, size}; }

// Bytes that hold no compound-file header at a block start.
bytes other_data(size_t length) { return random_bytes(length, 29); }

// Entry names decide where they are known, sometimes only at a certain position: "Dgn" counts as
// the second entry but not as the third. In the rows with a stream called "Data" the name says
// nothing, so the texts in the data decide, in a fixed order of preference and not by position:
// "Power Book" gives xls although "Power" comes first. With nothing known the result is doc.
TEST(OleNames, DirectoryStreamsAndBlockTextsNameTheApplication)
{
  const struct {
    const char *what;
    ole_layout layout;
    const char *extension;
  } rows[] = {
      {"Workbook alone", with_entries({root(), stream("Workbook")}), "xls"},
      {"Workbook, then a PowerPoint stream", with_entries({root(), stream("Workbook"), stream("PowerPoint Document")}),
       "ppt"},
      {"Visio", with_entries({root(), stream("VisioDocument")}), "vsd"},
      {"Outlook message", with_entries({root(), {"__nameid_version1.0", 1, 0, 0}}), "msg"},
      {"thumbnail cache", with_entries({root(), stream("1"), stream("2"), stream("Catalog")}), "db"},
      {"\"1\" and \"2\" out of place", with_entries({root(), stream("2"), stream("1")}), "doc"},
      {"Dgn as the second entry", with_entries({root(), stream("Dgn")}), "dgn"},
      {"Dgn later", with_entries({root(), stream("x"), stream("Dgn")}), "doc"},
      {"StarOffice SfxDocument with StarCalc text", with_entries({root(), stream("SfxDocument")}, "StarCalc 5.0"),
       "sdc"},
      {"StarOffice SfxDocument alone", with_entries({root(), stream("SfxDocument")}), "sdw"},
      {"Works CONTENTS with Publisher text", with_entries({root(), stream("CONTENTS")}, "Microsoft Publisher 98"),
       "pub"},
      {"Word: its stream name only in 8-bit text", with_entries({root(), stream("Data")}, "WordDocument"), "doc"},
      {"Book before Power in the fallback order", with_entries({root(), stream("Data")}, "Power Book"), "xls"},
      {"MetaStock text", with_entries({root(), stream("Data")}, "MetaStock"), "mws"},
      {"nothing known", with_entries({root(), stream("Data")}), "doc"},
      {"4096-byte sectors", [] {
         // Larger sectors move the directory from offset 1024 to 8192, so its place has to be
         // computed from the shift.
         ole_layout l = with_entries({root(), stream("PowerPoint Document")});
         l.shift = 12;
         return l;
       }(),
       "ppt"},
  };
  for (const auto &row : rows) {
    const probe_result probed = probe_header(ole_file(row.layout), ole_formats);
    EXPECT_TRUE(probed.found) << row.what;
    EXPECT_EQ(probed.extension, row.extension) << row.what;
  }
}

// Each row changes one field of a good header and leaves the rest, so a refusal can only come from
// that field. Pairs of rows stand on both sides of a limit, such as 109 and 110 FAT sectors: the
// header itself names 109, and one more needs a DIFAT sector.
TEST(OleHeader, FieldsOutsideTheLayoutAreRefused)
{
  const bytes good = ole_file(with_entries({root(), stream("Workbook")}));
  const struct {
    const char *what;
    size_t offset;
    uint32_t value;
    int width;
    bool accepted;
  } rows[] = {
      {"sector shift 10", 0x1E, 10, 2, false},
      {"sector shift 12", 0x1E, 12, 2, true},
      {"mini sector shift 7", 0x20, 7, 2, false},
      {"reserved word", 0x22, 1, 2, false},
      {"reserved long", 0x24, 1, 4, false},
      {"4 directory sectors", 0x28, 4, 4, true},
      {"2 directory sectors", 0x28, 2, 4, false},
      {"no FAT sector", 0x2C, 0, 4, false},
      {"50 DIFAT sectors", 0x48, 50, 4, true},
      {"51 DIFAT sectors", 0x48, 51, 4, false},
      {"110 FAT sectors and no DIFAT sector", 0x2C, 110, 4, false},
      {"109 FAT sectors and no DIFAT sector", 0x2C, 109, 4, true},
  };
  for (const auto &row : rows) {
    bytes head = good;
    // Only the field's own width is written, so a 2-byte row at 0x1E leaves the mini sector shift
    // at 0x20 as it was.
    for (int i = 0; i < row.width; i++)
      head[row.offset + i] = (uint8_t)(row.value >> (8 * i));
    EXPECT_EQ(probe_header(head, ole_formats).found, row.accepted) << row.what;
  }
}

TEST(OleCarve, TheFatGivesTheLength)
{
  ole_layout plain = with_entries({root(), stream("Workbook", 3000)});
  // The file takes 43 sectors: header, FAT, directory and 40 of data, or 22016 bytes.
  plain.data_sectors = 40;
  ole_layout trailing = plain;
  trailing.trailing_free = 60;  // free FAT entries past the data are not part of the file
  ole_layout v4 = plain;
  v4.shift = 12;
  ole_layout big = plain;  // more FAT sectors than the header's DIFAT names
  // 15360 data sectors need 121 FAT sectors; the last 12 of them are named only by a DIFAT sector.
  big.data_sectors = 120 * 128;
  for (const ole_layout *layout : {&plain, &trailing, &v4, &big}) {
    const bytes file = ole_file(*layout);
    // In 4096-byte blocks the 22016-byte file ends inside its sixth block, so the length must be
    // exact to the byte and not rounded to a block.
    for (uint32_t block_size : {512u, 4096u}) {
      const carve_result carved = carve_file(concat(file, other_data(30000)), block_size, ole_formats);
      EXPECT_EQ(carved.extension, "xls");
      EXPECT_EQ(carved.size, file.size()) << "shift " << layout->shift << ", " << layout->data_sectors
                                          << " data sectors, block " << block_size;
    }
  }

  // Carved shorter than the FAT says (the medium ends first): the carved
  // size stands. A header met before the FAT's end is the document's own
  // data and does not end it.
  const bytes file = ole_file(plain);
  const bytes next = ole_file(with_entries({root(), stream("VisioDocument")}));
  // Eight sectors are cut off, which leaves 17920 bytes, a multiple of 512, so the header appended
  // next falls on a block start.
  const bytes shortened(file.begin(), file.end() - 4096);
  EXPECT_EQ(carve_file(shortened, 512, ole_formats).size, shortened.size());
  EXPECT_EQ(carve_file(concat(concat(shortened, next), other_data(8000)), 512, ole_formats).size, file.size());
}

// A picture stored in a document starts on one of its sectors, so on a block
// of the disk: its header is the document's data, and carving it out would
// splice its blocks out of the document.
TEST(OleCarve, APictureStreamInsideStaysInTheDocument)
{
  REQUIRE_TOOL("/usr/bin/cjpeg");
  const bytes picture = cjpeg("", 400, 300);
  // Streams under 4096 bytes are kept in the mini stream; only a larger one is sure to start on a
  // sector of its own.
  ASSERT_GT(picture.size(), 4096u);
  // With the JPEG format enabled, the picture's header would be picked up wherever a document did
  // not hold its blocks.
  const format_set formats = {&format_doc, &format_jpg, &format_mpg};
  struct row {
    std::string what;
    bytes file;
    uint32_t block_size;
  };
  std::vector<row> rows;
  for (const unsigned shift : {9u, 12u}) {
    ole_layout layout = with_entries({root(), stream("Pictures", (uint32_t)picture.size())},
                                     std::string(picture.begin(), picture.end()));
    layout.shift = shift;
    // The shift rounds down, so one extra sector takes the picture's remainder and another is
    // spare.
    layout.data_sectors = (uint32_t)(picture.size() >> shift) + 2;
    rows.push_back({"sectors of " + std::to_string(1u << shift), ole_file(layout), 1u << shift});
  }
  testsupport::TempDir dir;
  testsupport::write_file(dir.file("picture.jpg"), picture);
  const std::string script = R"PERL(
use OLE::Storage_Lite;
my ($dir) = @ARGV;
open(my $in, "<:raw", "$dir/picture.jpg") or die; local $/; my $jpeg = <$in>;
sub F { OLE::Storage_Lite::PPS::File->new(OLE::Storage_Lite::Asc2Ucs($_[0]), $_[1]) }
OLE::Storage_Lite::PPS::Root->new(undef, undef, [F("Pictures", $jpeg), F("WordDocument", "w" x 9000)])
    ->save("$dir/t.doc") or die;
)PERL";
  testsupport::write_file(dir.file("make.pl"), script);
  // Without the Perl module this row is left out and the built ones still run; the skip is
  // reported only at the end.
  const bool perl_made = testsupport::run("/usr/bin/perl " + dir.file("make.pl") + " " + dir.path()) == 0;
  if (perl_made)
    rows.push_back({"OLE::Storage_Lite", testsupport::read_file(dir.file("t.doc")), 512});
  for (const row &r : rows) {
    // A header of another document ends this one where its FAT says.
    const bytes image = concat(concat(other_data(65536), r.file), ole_file(with_entries({root(), stream("Book")})));
    // Stays 0 if nothing was carved at the document's start, which then fails the comparison
    // below.
    uint64_t document_size = 0;
    for (const carved_file &f : carve_all(image, r.block_size, formats)) {
      if (f.start == 65536)
        document_size = f.size;
      EXPECT_FALSE(f.size != 0 && f.extension == "jpg") << r.what << ": a picture carved out at " << f.start;
    }
    EXPECT_EQ(document_size, r.file.size()) << r.what;
  }
  if (!perl_made)
    GTEST_SKIP() << "perl with OLE::Storage_Lite is not installed: its row was skipped";
}

TEST(OleCarve, DirectoryThatDoesNotFitTheFileRejectsIt)
{
  ole_layout layout = with_entries({root(), stream("Workbook", 3000)});
  // The FAT is one sector of 128 entries and the file has 23 sectors, 11776 bytes; the rows are
  // chosen against these numbers.
  layout.data_sectors = 20;
  const uint64_t size = ole_file(layout).size();
  const struct {
    const char *what;
    ole_entry entry;
    bool kept;
  } rows[] = {
      {"stream longer than the file", {"Workbook", 2, 5, (uint32_t)size + 1}, false},
      {"stream starting past the FAT", {"Workbook", 2, 200, 5000}, false},
      // Small streams are numbered in 64-byte mini sectors, which outnumber
      // the file's sectors.
      {"small stream far into the mini stream", {"Workbook", 2, 1000, 3000}, true},
  };
  for (const auto &row : rows) {
    ole_layout bad = layout;
    // Replacing the stream's entry does not change the file's length, so `size` still holds for
    // each row.
    bad.entries[1] = row.entry;
    const bytes file = ole_file(bad);
    EXPECT_EQ(carve_file(concat(file, other_data(8000)), 512, ole_formats).size, row.kept ? file.size() : 0u)
        << row.what;
  }

  // A directory chain that loops or leaves the FAT ends the walk.
  bytes looped = ole_file(layout);
  const uint32_t dir = 1;  // one FAT sector, no DIFAT
  // The directory's own FAT entry now points back to it. Its one sector can still be read and is
  // valid, so the file is kept at full length.
  set32(looped, 512 + 4 * dir, dir);
  EXPECT_EQ(carve_file(concat(looped, other_data(8000)), 512, ole_formats).size, looped.size());
  bytes outside = ole_file(layout);
  // The first directory sector is now past the FAT's 128 entries, so no directory can be read and
  // the file is rejected.
  set32(outside, 0x30, 5000);
  EXPECT_EQ(carve_file(concat(outside, other_data(8000)), 512, ole_formats).size, 0u);
  // A DIFAT chain that ends before the FAT sectors it declares.
  bytes cut_difat = ole_file(layout);
  // The counts agree with each other, 110 FAT sectors and one DIFAT sector, but the chain is empty
  // and the header has no place for the 110th.
  set32(cut_difat, 0x2C, 110);
  set32(cut_difat, 0x48, 1);
  set32(cut_difat, 0x44, kEnd);
  EXPECT_EQ(carve_file(concat(cut_difat, other_data(80000)), 512, ole_formats).size, 0u);
}

// Files real programs wrote: Visual Studio macro projects shipped with
// CMake, Excel workbooks of Spreadsheet::WriteExcel (small and large) and
// compound files of OLE::Storage_Lite, which names every FAT entry past
// its data as a FAT sector, so only the next header ends those.
TEST(OleCarve, ToolMadeFilesAreNamedAndCutExactly)
{
  testsupport::TempDir dir;
  const struct {
    std::string path;
    const char *extension;
  } shipped[] = {
      {"/usr/share/cmake-3.25/Templates/CMakeVSMacros1.vsmacros", "doc"},
      {"/usr/share/cmake-3.25/Templates/CMakeVSMacros2.vsmacros", "doc"},
  };
  // Sorted by what ends the carve: the file's own FAT, or the header of a following document.
  std::vector<std::pair<std::string, const char *>> cut_by_fat, cut_by_next_header;
  std::string skipped;
  for (const auto &file : shipped) {
    // An empty result is taken as a file that is not installed.
    if (testsupport::read_file(file.path).empty())
      skipped += " " + file.path;
    else
      cut_by_fat.push_back({file.path, file.extension});
  }
  // Loads both modules and does nothing else, so a missing one gives a skip, while a failure of
  // the real script further down fails the test.
  if (testsupport::run("/usr/bin/perl -MOLE::Storage_Lite -MSpreadsheet::WriteExcel -e 1 2>/dev/null") == 0) {
    const std::string script = R"PERL(
use OLE::Storage_Lite; use Spreadsheet::WriteExcel;
my $dir = shift;
sub U { OLE::Storage_Lite::Asc2Ucs($_[0]) }
sub F { OLE::Storage_Lite::PPS::File->new(U($_[0]), $_[1]) }
sub save { my ($name, @children) = @_; OLE::Storage_Lite::PPS::Root->new(undef, undef, \@children)->save("$dir/$name") or die }
save("t.ppt", F("PowerPoint Document", join("", map { "slide $_\n" } 1..3000)), F("Pictures", "p" x 5000));
save("t.vsd", F("VisioDocument", "v" x 30000));
my @small = map { F(sprintf("__substg1.0_%04X001F", $_), "m$_" x 700) } 1..20;
save("t.msg", OLE::Storage_Lite::PPS::Dir->new(U("__nameid_version1.0"), undef, undef, [F("__substg1.0_00020102", "g" x 48)]), @small);
for my $name ("small", "large") {
  my $book = Spreadsheet::WriteExcel->new("$dir/$name.xls");
  my $sheet = $book->add_worksheet();
  $sheet->write($_, 0, "row $_ " x 20) for 0 .. ($name eq "small" ? 40 : 400);
  $book->close();
}
)PERL";
    testsupport::write_file(dir.file("make.pl"), script);
    ASSERT_EQ(testsupport::run("/usr/bin/perl " + dir.file("make.pl") + " " + dir.path()), 0);
    // A workbook whose FAT lies past the probe block is named by the
    // block's 8-bit texts alone.
    cut_by_fat.push_back({dir.file("small.xls"), "xls"});
    cut_by_fat.push_back({dir.file("large.xls"), "doc"});
    for (const char *ext : {"ppt", "vsd", "msg"})
      cut_by_next_header.push_back({dir.file(std::string("t.") + ext), ext});
  } else {
    skipped += " perl with OLE::Storage_Lite and Spreadsheet::WriteExcel";
  }
  for (const auto &file : cut_by_fat) {
    const bytes data = testsupport::read_file(file.first);
    for (uint32_t block_size : {512u, 4096u}) {
      // Plain data follows, with no further header in it, so only the FAT can give the length.
      const carve_result carved = carve_file(concat(data, other_data(20000)), block_size, ole_formats);
      EXPECT_EQ(carved.extension, file.second) << file.first;
      EXPECT_EQ(carved.size, data.size()) << file.first << ", block " << block_size;
    }
  }
  const bytes next = ole_file(with_entries({root(), stream("Workbook")}));
  for (const auto &file : cut_by_next_header) {
    const bytes data = testsupport::read_file(file.first);
    ASSERT_LT(data.size(), 65536u) << file.first;
    // The next document follows without a gap, so its header marks the exact end of this one.
    const carve_result carved = carve_file(concat(data, next), 512, ole_formats);
    EXPECT_EQ(carved.extension, file.second) << file.first;
    EXPECT_EQ(carved.size, data.size()) << file.first;
  }
  // Reported last, so that the rows whose files were found have already been checked.
  if (!skipped.empty())
    GTEST_SKIP() << "rows skipped, fixtures not installed:" << skipped;
}

}  // namespace
