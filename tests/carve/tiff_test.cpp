/*
 * Checks how the raw picture formats are recognised, dated and sized, mostly on images built in
 * memory. Names and dates are read through probe_header, which gets the image alone; sizes come
 * from carve_file, which often gets junk behind the picture and must answer where the picture
 * ends. TiffBuilder assembles the directories, one_strip a minimal picture, and ImageMagick
 * supplies the files of one test. The test class sets the time zone before each test, because the
 * expected dates are seconds in UTC.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "carve/catalogue.h"
#include "tests/carve/harness.h"
#include "tests/carve/tiff_fixture.h"
#include "tests/support/test_support.h"

using namespace carvetest;
using testsupport::random_bytes;

namespace {

// Each probe and carve below runs against this whole set, so a picture must also win its extension
// against the other members.
const format_set raw_formats = {&format_cam, &format_crw, &format_ctg, &format_dsc, &format_mrw, &format_orf,
                                &format_raf, &format_raw, &format_rdc, &format_tif, &format_x3f};

// ASCII, SHORT and LONG are field types, the others are tags. The enum is unscoped, so the names
// go straight into the 16-bit members of tiff_field.
enum : uint16_t {
  ASCII = 2,
  SHORT = 3,
  LONG = 4,
  MAKE = 0x010F,
  STRIP_OFFSETS = 0x0111,
  STRIP_BYTE_COUNTS = 0x0117,
  DATE_TIME = 0x0132,
  SUB_DIRECTORIES = 0x014A,
  THUMB_OFFSET = 0x0201,
  THUMB_LENGTH = 0x0202,
  EXIF_DIRECTORY = 0x8769,
  DATE_ORIGINAL = 0x9003,
  DATE_DIGITIZED = 0x9004,
  DNG_VERSION = 0xC612,
};

class TiffTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // tzset makes the C library take up the new TZ value; without it, conversions could go on
    // using a zone read earlier.
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

// The bytes of a literal, embedded zeros included.
template <size_t N> std::string text(const char (&literal)[N])
{
  // N counts the closing zero of the literal, so N - 1 drops it. The explicit length is needed: a
  // string made from the pointer alone stops at the first zero, which would leave text("\0MRM")
  // empty.
  return std::string(literal, N - 1);
}

// A picture of one strip of `strip` bytes, with the given extra fields.
TiffBuilder one_strip(bool big_endian, uint32_t strip, std::vector<tiff_field> fields = {})
{
  // The strip starts at 8, right behind the header, and the two strip fields come after the extra
  // ones. Without extra fields the directory is the last 2 + 2 * 12 + 4 = 30 bytes; cases below
  // count back from the end of the buffer to find it or its last entry.
  TiffBuilder tiff(big_endian);
  const uint32_t data = tiff.add_bytes(std::vector<uint8_t>(strip, 0x55));
  fields.push_back({STRIP_OFFSETS, LONG, 1, data});
  fields.push_back({STRIP_BYTE_COUNTS, LONG, 1, strip});
  tiff.set_first_directory(tiff.add_directory(fields));
  return tiff;
}

// Bytes that hold no header of the raw formats at a block start.
std::vector<uint8_t> junk(size_t length)
{
  std::vector<uint8_t> bytes = random_bytes(length, 7);
  for (size_t i = 0; i < length; i += 512)
    bytes[i] = 0xAA;
  return bytes;
}

// Answers the bytes of a TIFF written by ImageMagick, or an empty vector when the command fails.
// Callers must check for that, since an empty picture would turn the expected size into 0.
std::vector<uint8_t> convert_tiff(const std::string &arguments)
{
  testsupport::TempDir dir;
  const std::string out = dir.file("t.tif");
  if (testsupport::run("/usr/bin/convert " + arguments + " " + out) != 0)
    return {};
  return testsupport::read_file(out);
}

TEST_F(TiffTest, ToolMadePicturesFollowedByJunkAreCutExactly)
{
  REQUIRE_TOOL("/usr/bin/convert");
  // The options ask for different layouts: all 80 rows in one strip, 300 rows in strips of 16 (19
  // strips, the last of 12 rows), big-endian with LZW, and two images in one file, which need two
  // chained directories.
  const char *cases[] = {
      "-size 120x80 xc:blue -define tiff:rows-per-strip=80",
      "-size 300x300 gradient:red-blue -type TrueColor -define tiff:rows-per-strip=16",
      "-size 200x150 gradient:white-black -endian MSB -compress lzw -define tiff:rows-per-strip=10",
      "-size 64x64 xc:red xc:green",
  };
  for (const char *arguments : cases) {
    const std::vector<uint8_t> picture = convert_tiff(arguments);
    ASSERT_FALSE(picture.empty()) << arguments;
    // The end must not depend on the block size, so both runs expect the same length.
    for (uint32_t block_size : {512u, 4096u}) {
      const carve_result carved = carve_file(concat(picture, junk(20000)), block_size, raw_formats);
      EXPECT_EQ(carved.extension, "tif") << arguments;
      EXPECT_EQ(carved.size, picture.size()) << arguments << " block " << block_size;
    }
  }
}

TEST_F(TiffTest, NamedAfterTheCameraTags)
{
  struct naming {
    std::string make;
    bool big_endian;
    bool cr2_mark;
    bool dng_version;
    const char *extension;
  };
  // Small differences in the make decide: an added X loses nef, and one trailing space turns sr2
  // into arw. Canon without the mark stays tif, and a DNG version outranks the Nikon make.
  const naming cases[] = {
      {"NIKON CORPORATION", false, false, false, "nef"},
      {"NIKON CORPORATION", true, false, false, "nef"},
      {"NIKON CORPORATIONX", false, false, false, "tif"},
      {"PENTAX Corporation ", false, false, false, "pef"},
      {"PENTAX             ", true, false, false, "pef"},
      {"Kodak", false, false, false, "dcr"},
      {"SONY", false, false, false, "sr2"},
      {"SONY ", false, false, false, "arw"},
      {"Canon", false, true, false, "cr2"},
      {"Canon", false, false, false, "tif"},
      {"NIKON CORPORATION", false, false, true, "dng"},
  };
  for (const naming &c : cases) {
    TiffBuilder tiff(c.big_endian);
    // The mark has to be added before anything else, so that it lands at offset 8, directly behind
    // the header.
    if (c.cr2_mark)
      tiff.add_bytes({'C', 'R', 0x02, 0x00, 0, 0, 0, 0});
    // The count takes in the terminating zero that add_text writes, hence the + 1.
    std::vector<tiff_field> fields = {{MAKE, ASCII, (uint32_t)c.make.size() + 1, tiff.add_text(c.make)}};
    if (c.dng_version)
      fields.push_back({DNG_VERSION, 1, 4, 0x01040000});
    tiff.set_first_directory(tiff.add_directory(fields));
    EXPECT_EQ(probe_header(tiff.bytes, raw_formats).extension, c.extension) << c.make;
  }
  // The make is read only when 20 bytes from its start lie in the block.
  for (uint32_t offset : {65516u, 65517u}) {
    TiffBuilder tiff;
    // 65516 + 20 = 65536 just fits the block and gives nef. 65517 + 20 is one byte too many and
    // gives tif, although the 17 characters of the make would still end inside the block.
    tiff.set_first_directory(tiff.add_directory({{MAKE, ASCII, 18, offset}}));
    // The resize comes before the copy because it creates the bytes the make is written to; the
    // zeros left behind the make terminate it.
    tiff.bytes.resize(65536);
    const std::string make("NIKON CORPORATION");
    std::copy(make.begin(), make.end(), tiff.bytes.begin() + offset);
    EXPECT_EQ(probe_header(tiff.bytes, raw_formats).extension, offset == 65516u ? "nef" : "tif");
  }
}

TEST_F(TiffTest, DateFromTheFirstUsableDateTag)
{
  const int64_t taken = 1598570172;      // 2020:08:27 23:16:12
  const int64_t digitized = 1577231326;  // 2019:12:24 23:48:46
  const int64_t changed = 1300183872;    // 2011:03:15 10:11:12
  struct dating {
    bool original;
    bool digitized;
    bool date_time;
    bool original_at_block_end;
    int64_t expected;
  };
  // The original date goes first, then the digitized one, then the plain date tag, as the second
  // and third rows show. In the fourth row the original date is cut off by the end of the block,
  // so the plain date is expected instead.
  const dating cases[] = {
      {false, false, true, false, changed}, {true, true, true, false, taken}, {false, true, true, false, digitized},
      {true, false, true, true, changed},   {false, false, false, false, 0},
  };
  for (const dating &c : cases) {
    TiffBuilder tiff;
    std::vector<tiff_field> exif;
    // Offset 65536 - 18 = 65518 leaves room for 18 of the 19 characters of the date, so its last
    // digit is missing.
    if (c.original)
      exif.push_back({DATE_ORIGINAL, ASCII, 20,
                      c.original_at_block_end ? 65536 - 18 : tiff.add_text("2020:08:27 23:16:12")});
    if (c.digitized)
      exif.push_back({DATE_DIGITIZED, ASCII, 20, tiff.add_text("2019:12:24 23:48:46")});
    std::vector<tiff_field> first = {{MAKE, ASCII, 6, tiff.add_text("Maker")}};
    if (c.date_time)
      first.push_back({DATE_TIME, ASCII, 20, tiff.add_text("2011:03:15 10:11:12")});
    // Without an Exif date there is no pointer entry either, so the last case is left with the
    // make alone.
    if (!exif.empty())
      first.push_back({EXIF_DIRECTORY, LONG, 1, tiff.add_directory(exif)});
    tiff.set_first_directory(tiff.add_directory(first));
    if (c.original_at_block_end) {
      // The shortened date is written after the directories are in place: the buffer is filled up
      // to 65518, and the 18 characters then end at exactly 65536.
      tiff.bytes.resize(65536 - 18);
      tiff.bytes.insert(tiff.bytes.end(), {'2', '0', '2', '0', ':', '0', '8', ':', '2', '7', ' ', '2', '3', ':', '1',
                                           '6', ':', '1'});
    }
    EXPECT_EQ(probe_header(tiff.bytes, raw_formats).time, c.expected);
  }
}

// Layouts of hand-built pictures, each followed by junk, and where they must end.
TEST_F(TiffTest, DirectoryWalkSettlesTheEnd)
{
  // An expected size of 0 stands for a picture that is found by its header but gets no accepted
  // end; the loop below requires `found` for those cases too.
  struct walk_case {
    const char *name;
    std::vector<uint8_t> image;
    uint64_t expected;
  };
  std::vector<walk_case> cases;
  {
    // A thumbnail in the second directory, stored after everything else.
    TiffBuilder tiff;
    const uint32_t strip = tiff.add_bytes(std::vector<uint8_t>(300, 1));
    // The thumbnail offset is a placeholder, because the thumbnail is appended only after both
    // directories.
    const uint32_t second = tiff.add_directory({{THUMB_OFFSET, LONG, 1, 0}, {THUMB_LENGTH, LONG, 1, 200}});
    tiff.set_first_directory(
        tiff.add_directory({{STRIP_OFFSETS, LONG, 1, strip}, {STRIP_BYTE_COUNTS, LONG, 1, 300}}, second));
    const uint32_t thumb = tiff.add_bytes(std::vector<uint8_t>(200, 2));
    // The value of the first entry lies behind the 2-byte entry count and 8 bytes of tag, type and
    // count, here at 308 + 10 = 318. It becomes 368, so the picture ends at 368 + 200 = 568, past
    // both directories.
    tiff.put32(second + 2 + 8, thumb);
    cases.push_back({"thumbnail last", concat(tiff.bytes, junk(3000)), tiff.bytes.size()});
  }
  {
    // Big-endian SHORT strip fields, the directory written last.
    TiffBuilder tiff(true);
    const uint32_t data = tiff.add_bytes(std::vector<uint8_t>(700, 3));
    // The strip offset 8 is stored as 00 08 00 00; read as a LONG it would be 524288. The
    // directory starts at 708 and ends the picture at 738.
    tiff.set_first_directory(
        tiff.add_directory({{STRIP_OFFSETS, SHORT, 1, data}, {STRIP_BYTE_COUNTS, SHORT, 1, 700}}));
    cases.push_back({"short fields, directory last", concat(tiff.bytes, junk(3000)), tiff.bytes.size()});
  }
  {
    // Three strips given as arrays, the last strip at the end of the file.
    TiffBuilder tiff;
    // Three values do not fit the 4-byte value field, so the entries hold the offsets of two
    // arrays. These are reserved first and filled in as each strip gets its place: 56, 456 and
    // 856, which gives an end at 1256.
    const uint32_t offsets = tiff.add_bytes(std::vector<uint8_t>(12, 0));
    const uint32_t lengths = tiff.add_bytes(std::vector<uint8_t>(6, 0));
    tiff.set_first_directory(
        tiff.add_directory({{STRIP_OFFSETS, LONG, 3, offsets}, {STRIP_BYTE_COUNTS, SHORT, 3, lengths}}));
    for (uint32_t i = 0; i < 3; i++) {
      tiff.put32(offsets + 4 * i, tiff.add_bytes(std::vector<uint8_t>(400, (uint8_t)i)));
      tiff.put16(lengths + 2 * i, 400);
    }
    cases.push_back({"strip arrays", concat(tiff.bytes, junk(3000)), tiff.bytes.size()});
  }
  {
    // Two directories pointing at each other: the chain stops at the repeat.
    TiffBuilder tiff = one_strip(false, 500);
    // The directory from one_strip is at 508. The new one goes to 538 and links back to 508, so a
    // walk that did not notice the repeat would never finish. The picture ends at 568.
    const uint32_t first = (uint32_t)tiff.bytes.size() - 2 - 2 * 12 - 4;
    tiff.set_next_directory(first, tiff.add_directory({{STRIP_OFFSETS, LONG, 1, 8}, {STRIP_BYTE_COUNTS, LONG, 1, 9}},
                                                      first));
    cases.push_back({"directory loop", concat(tiff.bytes, junk(3000)), tiff.bytes.size()});
  }
  {
    // Directories chained past the bound: the walk stops after the 17th.
    TiffBuilder tiff;
    uint32_t previous = 0;
    uint64_t seventeenth_end = 0;
    for (uint32_t k = 0; k < 20; k++) {
      const uint32_t strip = tiff.add_bytes(std::vector<uint8_t>(100, (uint8_t)k));
      const uint32_t directory =
          tiff.add_directory({{STRIP_OFFSETS, LONG, 1, strip}, {STRIP_BYTE_COUNTS, LONG, 1, 100}});
      if (k == 0)
        tiff.set_first_directory(directory);
      else
        tiff.set_next_directory(previous, directory);
      // k counts from 0, so 16 is the seventeenth directory. Each strip with its directory takes
      // 130 bytes, which puts this end at 8 + 17 * 130 = 2218, while the whole chain runs to 2608.
      if (k == 16)
        seventeenth_end = tiff.bytes.size();
      previous = directory;
    }
    cases.push_back({"chain of 20 directories", concat(tiff.bytes, junk(3000)), seventeenth_end});
  }
  {
    // A strip said to run past everything that was carved.
    TiffBuilder tiff = one_strip(false, 100);
    // Going back over the 4-byte link and the last 12-byte entry, then 8 forward, reaches the
    // value of the strip length: 138 - 16 + 8 = 130. The new length of 16777216 is far beyond the
    // 3138 bytes of the image.
    tiff.put32((uint32_t)tiff.bytes.size() - 4 - 12 + 8, 1u << 24);
    cases.push_back({"strip past the carved bytes", concat(tiff.bytes, junk(3000)), 0});
  }
  {
    TiffBuilder tiff = one_strip(false, 100);
    // This replaces the correct offset, 108. TIFF directories begin on even offsets, so no end is
    // expected although 9 lies inside the file.
    tiff.set_first_directory(9);
    cases.push_back({"odd directory offset", concat(tiff.bytes, junk(3000)), 0});
  }
  {
    // Every sub-directory pointer names the same directory.
    TiffBuilder tiff = one_strip(false, 100);
    const uint32_t sub = tiff.add_directory({{STRIP_OFFSETS, LONG, 1, 8}, {STRIP_BYTE_COUNTS, LONG, 1, 4}});
    const uint32_t pointers = tiff.add_bytes(std::vector<uint8_t>(24 * 4, 0));
    for (uint32_t i = 0; i < 24; i++)
      tiff.put32(pointers + 4 * i, sub);
    // The header now leads to the directory with the 24 pointers, and the one that one_strip made
    // is no longer linked.
    tiff.set_first_directory(tiff.add_directory({{SUB_DIRECTORIES, LONG, 24, pointers}}));
    cases.push_back({"repeated sub-directories", concat(tiff.bytes, junk(3000)), 0});
  }
  {
    // A Sony raw picture whose directories end early keeps its carved size.
    TiffBuilder tiff(false);
    const uint32_t make = tiff.add_text("SONY ");
    // The strip fields cover just the make text at 8 to 14, and the directory ends at 56. Going by
    // those alone would cut the picture there, but all 5000 bytes must be kept.
    tiff.set_first_directory(tiff.add_directory(
        {{MAKE, ASCII, 6, make}, {STRIP_OFFSETS, LONG, 1, 8}, {STRIP_BYTE_COUNTS, LONG, 1, 6}}));
    tiff.bytes.resize(5000, 0x11);
    cases.push_back({"arw keeps its size", tiff.bytes, tiff.bytes.size()});
  }
  for (const walk_case &c : cases) {
    const carve_result carved = carve_file(c.image, 512, raw_formats);
    EXPECT_TRUE(carved.found) << c.name;
    EXPECT_EQ(carved.size, c.expected) << c.name;
  }
}

TEST_F(TiffTest, CameraRawMembers)
{
  struct member {
    std::vector<uint8_t> image;
    const char *extension;
    uint64_t size;
  };
  // The image is taken by value, so `zeros` stays unchanged and calls can be nested. The bytes
  // must fit, because the copy does not grow the image.
  auto at = [](std::vector<uint8_t> image, size_t offset, const std::string &bytes) {
    std::copy(bytes.begin(), bytes.end(), image.begin() + offset);
    return image;
  };
  const std::vector<uint8_t> zeros(1536, 0);
  // The expected size adds 8 bytes, the 100 (0x64) stored in the header and the packed samples: 10
  // * 20 * 12 = 2400 bits are 300 bytes, which makes 408.
  std::vector<uint8_t> mrw = at(zeros, 0, text("\0MRM\0\0\0\x64\0PRD"));
  mrw[25] = 10;  // height 10
  mrw[27] = 20;  // width 20
  mrw[32] = 12;  // bits per sample
  // Signatures with zeros inside go through text(), as a plain literal would end at the first one.
  // Rows that expect zeros.size() keep the whole image.
  const std::vector<member> members = {
      {at(at(zeros, 0, text("II\x1a\0\0\0HEAPCCDR")), 700, "\x0a\x30"), "crw", 700 + 2 + 12},
      {at(zeros, 0, text("MM\0\x1a\0\0HEAPCCDR")), "crw", 0},
      {mrw, "mrw", 8 + 100 + (10 * 20 * 12 + 7) / 8},
      {at(zeros, 0, "IIRS"), "orf", zeros.size()},
      {at(zeros, 0, "IIRO"), "orf", zeros.size()},
      {at(zeros, 0, "FUJIFILM"), "raf", zeros.size()},
      {at(zeros, 0, "FOVb"), "x3f", zeros.size()},
      {at(zeros, 0, "DSC-Image"), "rdc", zeros.size()},
      {at(zeros, 25, "ARECOYK"), "raw", zeros.size()},
      {at(zeros, 0, text("IIU\0")), "raw", zeros.size()},
      {at(zeros, 0, "\x07\x20MM"), "cam", zeros.size()},
      {at(zeros, 588, "MLT"), "dsc", zeros.size()},
      {at(zeros, 1, ":\\DCIM\\"), "ctg", zeros.size()},
  };
  for (const member &m : members) {
    const carve_result carved = carve_file(m.image, 512, raw_formats);
    EXPECT_EQ(carved.extension, m.extension);
    EXPECT_EQ(carved.size, m.size) << m.extension;
  }
}

TEST_F(TiffTest, RandomAndTruncatedDataNeverReadsOutOfBounds)
{
  const std::vector<std::string> starts = {text("II*\0"), text("MM\0*"), text("II\x1a\0\0\0HEAPCCDR"),
                                           text("\0MRM")};
  for (uint32_t seed = 1; seed <= 40; seed++) {
    std::vector<uint8_t> image = random_bytes(20000, seed);
    // The seed also chooses the start, so the 40 seeds use each of the four starts ten times.
    const std::string &start = starts[seed % starts.size()];
    std::copy(start.begin(), start.end(), image.begin());
    // Small directory offsets make the walk follow random entries.
    if (seed % 2 == 0 && start[0] != '\0') {
      // Taken as a little-endian offset, these four bytes become an even number of at most 62, so
      // a directory would start within the first 64 bytes.
      image[4] &= 0x3E;
      image[5] = image[6] = image[7] = 0;
    }
    const carve_result carved = carve_file(image, 512, raw_formats);
    // No exact size can be expected of random data, so the check is an upper bound.
    EXPECT_LE(carved.size, image.size());
  }
  TiffBuilder tiff;
  const uint32_t offsets = tiff.add_bytes(std::vector<uint8_t>(16, 0));
  const uint32_t lengths = tiff.add_bytes(std::vector<uint8_t>(16, 0));
  for (uint32_t i = 0; i < 4; i++) {
    tiff.put32(offsets + 4 * i, tiff.add_bytes(std::vector<uint8_t>(900, (uint8_t)i)));
    tiff.put32(lengths + 4 * i, 900);
  }
  tiff.set_first_directory(
      tiff.add_directory({{STRIP_OFFSETS, LONG, 4, offsets}, {STRIP_BYTE_COUNTS, LONG, 4, lengths}}));
  // The directory is written last, at 3640, and the largest cut is 3598, so each truncated copy
  // has lost it. The header still points there, which is either past the end or, from a cut of
  // 2628 on, among the zeros appended below.
  for (size_t cut = 9; cut < tiff.bytes.size(); cut += 97) {
    const std::vector<uint8_t> truncated(tiff.bytes.begin(), tiff.bytes.begin() + cut);
    EXPECT_LE(carve_file(concat(truncated, std::vector<uint8_t>(1024, 0)), 512, raw_formats).size, cut + 1024) << cut;
  }
}

}  // namespace
