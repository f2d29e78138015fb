/*
 * Checks the carving of vector pictures and some scientific image formats, on files put together
 * by small helpers and on files made by ImageMagick, cjb2 and c44. The helpers answer a header or
 * a whole file of one format; most tests list these as rows of name, bytes, extension and size,
 * and hand the rows to expect_carved together with the bytes that are to follow. Those matter for
 * formats without a size of their own, which end where another header begins. A null extension
 * marks a row that must not be recognised.
 */
#include <gtest/gtest.h>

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

namespace {

const char *const MAGICK = "/usr/bin/convert";
const char *const CJB2 = "/usr/bin/cjb2";
const char *const C44 = "/usr/bin/c44";

// format_SIT has to stay in the set, because next_file() is built from its header and would
// otherwise end nothing.
const format_set vector_formats = {&format_wmf, &format_emf,  &format_fh5, &format_fh10, &format_djv,
                                   &format_fits, &format_dpx, &format_spe, &format_SIT};

// The header of another file, which ends one that has no end of its own.
bytes next_file()
{
  return padded(text("7100 3.3D 7100"), 4096);
}

// An ImageMagick picture; empty when the tool failed.
bytes magick(const std::string &options, const std::string &name)
{
  // ImageMagick picks the output format from the extension in `name`. Callers check for the empty
  // result before they rely on the picture.
  testsupport::TempDir dir;
  if (testsupport::run(std::string(MAGICK) + " " + options + " " + dir.file(name)) != 0)
    return {};
  return testsupport::read_file(dir.file(name));
}

// An EMF record of `size` bytes.
bytes emf_record(uint32_t type, uint32_t size)
{
  // The size field counts the whole record, including its 8-byte head. `size` must be at least 8,
  // or the resize would cut into the head; emf_head() serves for sizes that are not meant to match
  // any body.
  bytes record = le32(type);
  append(record, le32(size));
  record.resize(size, 0x21);
  return record;
}

// The head of an EMF record alone, for sizes no record could have.
bytes emf_head(uint32_t type, uint32_t size)
{
  bytes head = le32(type);
  append(head, le32(size));
  return head;
}

// The EMF header record: type 1, 108 bytes, " EMF" at 40.
bytes emf_header()
{
  return at(emf_record(1, 108), 40, text(" EMF"));
}

bytes emf_file(std::initializer_list<bytes> records)
{
  // No end record is added here, so a caller can leave it out or put a damaged record in its
  // place. The first record given starts at 108.
  bytes file = emf_header();
  for (const bytes &record : records)
    append(file, record);
  return file;
}

// A FITS card: the keyword and value, padded to 80 characters.
std::string card(const std::string &content)
{
  std::string c = content;
  // Longer content is cut off at 80 characters, which the late quote in FitsCreationTime runs
  // into.
  c.resize(80, ' ');
  return c;
}

// A FITS header unit of the given cards and END, padded to whole 2880-byte blocks.
bytes fits_unit(std::initializer_list<std::string> cards)
{
  std::string unit;
  for (const std::string &c : cards)
    unit += card(c);
  unit += card("END");
  // Rounds up to the next multiple: up to 36 cards, END included, make 2880 bytes, and a 37th
  // makes 5760.
  unit.resize((unit.size() + 2879) / 2880 * 2880, ' ');
  return text(unit);
}

bytes fits_file(std::initializer_list<std::string> cards, size_t data_size)
{
  bytes file = fits_unit(cards);
  // The data is padded like the header, so 5000 bytes take up 5760, while a size of 0 adds
  // nothing.
  file.resize(file.size() + (data_size + 2879) / 2880 * 2880, 0x10);
  return file;
}

// A WinSpec header with the given dimensions, then its data.
bytes spe_file(uint16_t x, uint16_t y, int32_t frames, int16_t data_type, size_t length)
{
  // Numbers are stored low byte first. The mark at 4098 fills the last two bytes of the header and
  // the data starts at 4100, so a length of 4100 gives a header alone.
  bytes file(4100, 0);
  file[42] = (uint8_t)x;
  file[43] = (uint8_t)(x >> 8);
  file[108] = (uint8_t)data_type;
  file[109] = (uint8_t)((uint16_t)data_type >> 8);
  file[656] = (uint8_t)y;
  file[657] = (uint8_t)(y >> 8);
  file = at(file, 1446, le32((uint32_t)frames));
  file = at(file, 2996, {0x67, 0x45, 0x23, 0x01});
  file = at(file, 4098, {0x55, 0x55});
  file.resize(length, 0x44);
  return file;
}

bytes fh10_magic()
{
  bytes magic = {0x1C, 0x01, 0x00, 0x00, 0x02, 0x00, 0x04, 0x1C, 0x01, 0x14, 0x00, 0x02, 0x00,
                 0x14, 0x1C, 0x01, 0x16, 0x00, 0x02, 0x00, 0x08, 0x1C, 0x01, 0x1E, 0x00, 0x0A};
  append(magic, text("FreeHand10"));
  return magic;
}

bytes fh5_file(uint32_t size_field, size_t length)
{
  // The size field is big-endian at offset 8 and independent of `length`, so a test can set the
  // two against each other.
  bytes file = {0x41, 0x47, 0x44, 0x31, 0xBE, 0xB8, 0xBB, 0xCE};
  append(file, be32(size_field));
  return padded(file, length);
}

TEST(VectorPictureFormats, FilesWithoutSizeEndAtTheNextHeader)
{
  // The lengths are multiples of 512, so the header that follows starts on a 512-byte boundary.
  // The refused WMF differs from the plain one in its last byte alone, and the two FreeHand 10
  // rows differ just in length: 2048 bytes are too few for a size, 5120 are enough.
  const std::vector<carve_case> cases = {
      {"wmf placeable", padded({0xD7, 0xCD, 0xC6, 0x9A, 0x00, 0x00}, 2048), "wmf", 2048},
      {"wmf EMF comment", padded({0x20, 0x45, 0x4D, 0x46, 0x00, 0x00}, 2048), "wmf", 2048},
      {"wmf plain", padded({0x01, 0x00, 0x09, 0x00, 0x00, 0x03}, 2048), "wmf", 2048},
      {"wmf plain version 1", padded({0x01, 0x00, 0x09, 0x00, 0x00, 0x01}, 2048), nullptr, 0},
      {"SIT", padded(text("7100 3.3D 7100"), 1536), "SIT", 1536},
      {"fh10", padded(fh10_magic(), 5120), "fh10", 5120},
      {"fh10 below its minimum size", padded(fh10_magic(), 2048), "fh10", 0},
  };
  expect_carved(cases, next_file(), vector_formats);
}

TEST(VectorPictureFormats, SizesFromHeaders)
{
  // The order of the letters tells the byte order of the size at offset 16: SDPX goes with
  // big-endian, XPDS with little-endian.
  bytes dpx_be = at(at(text("SDPX"), 8, text("V1.0")), 16, be32(3000));
  bytes dpx_le = at(at(text("XPDS"), 8, text("V1.0")), 16, le32(3000));
  // The DjVu size leaves out the 12 bytes up to and including the field itself, so 1000 means
  // 1012. The DPX field holds the size of the whole file, so 100 of the 3100 bytes are dropped;
  // 9000 is out of reach, because the file and next_file() together have 7196.
  const std::vector<carve_case> cases = {
      {"djv", padded(at(text("AT&TFORM"), 8, be32(1000)), 1012), "djv", 1012},
      {"dpx big-endian", padded(dpx_be, 3100), "dpx", 3000},
      {"dpx little-endian", padded(dpx_le, 3100), "dpx", 3000},
      {"dpx version 2.0", padded(at(dpx_be, 8, text("V2.0")), 3100), "dpx", 3000},
      {"dpx version 3.0", padded(at(dpx_be, 8, text("V3.0")), 3100), nullptr, 0},
      {"dpx version without zeros", padded(at(dpx_be, 12, {1}), 3100), nullptr, 0},
      {"dpx never reaching its size", padded(at(dpx_be, 16, be32(9000)), 3100), "dpx", 0},
      // 4100 + 10 x 5 x 2 frames x 2 bytes; data types below 2 hold 4 bytes.
      {"spe 2-byte elements", spe_file(10, 5, 2, 3, 4300), "spe", 4300},
      {"spe 4-byte elements", spe_file(10, 5, 2, 1, 4500), "spe", 4500},
      {"spe no end mark", at(spe_file(10, 5, 2, 3, 4300), 4098, {0x55, 0x54}), nullptr, 0},
      {"spe no frames", spe_file(10, 5, 0, 3, 4300), nullptr, 0},
      {"spe negative frames", spe_file(10, 5, -2, 3, 4300), nullptr, 0},
      // FreeHand 5 keeps at most 4096 bytes past its header's size.
      {"fh5 ending at the next header", fh5_file(4500, 6144), "fh5", 6144},
      {"fh5 cut 4096 past its size", fh5_file(4500, 12288), "fh5", 4500 + 4096},
      // The medium ends first: a header met before the size starts nothing.
      {"fh5 shorter than its size", fh5_file(90000, 6144), "fh5", 0},
  };
  // For a FreeHand 5 size of 4500 the limit is 8596: a header at 6144 comes before it and ends the
  // file, one at 12288 comes too late. The row with 90000 has 6144 + 4096 = 10240 bytes to go
  // through, so its size is never reached.
  expect_carved(cases, next_file(), vector_formats);
}

TEST(VectorPictureFormats, EmfRecordWalk)
{
  const bytes small = emf_file({emf_record(0x0A, 16), emf_record(14, 20)});
  // These are 108 + 1500 + 3000 + 16 + 20 = 4644 bytes. Records run over several 512-byte blocks,
  // so the walk has to carry its position from one block to the next.
  const bytes spanning = emf_file({emf_record(0x46, 1500), emf_record(0x46, 3000), emf_record(0x0A, 16),
                                   emf_record(14, 20)});
  // A record of impossible size stops the walk: the file is cut back to the
  // last good record once something else ends it.
  const bytes too_large = emf_file({emf_record(0x46, 600), emf_head(0x46, 0x100004)});
  // A good end record follows the bad head and must not be reached: 10 is not a multiple of 4, so
  // the file is cut back to 108 + 600 = 708.
  const bytes odd_size = emf_file({emf_record(0x46, 600), emf_head(0x46, 10), emf_record(14, 20)});
  const std::vector<carve_case> cases = {
      {"end record in the header block", small, "emf", small.size()},
      {"records across blocks", spanning, "emf", spanning.size()},
      {"record of 0x100004 bytes", padded(too_large, 2048), "emf", 108 + 600},
      {"record size not a multiple of 4", padded(odd_size, 2048), "emf", 108 + 600},
      {"not a header record", at(small, 0, {2}), nullptr, 0},
  };
  // The rows run with two different followers and must give the same sizes, so the end has to come
  // from the records and not from what lies behind them.
  expect_carved(cases, junk(1024, 3), vector_formats);
  expect_carved(cases, next_file(), vector_formats);
}

TEST(VectorPictureFormats, FitsHeaderWalk)
{
  // The data size is the product of the axes times the bytes per value: 100 * 50 * 1 = 5000, which
  // takes two blocks of 2880.
  const bytes image = fits_file({"SIMPLE  =                    T", "BITPIX  =                    8",
                                 "NAXIS   =                    2", "NAXIS1  =                  100",
                                 "NAXIS2  =                   50"},
                                5000);
  // A negative BITPIX marks floating-point values, and just its magnitude counts towards the size:
  // 100 * 50 * 4 = 20000 bytes, seven blocks or 20160.
  const bytes wide = fits_file({"SIMPLE  =                    T", "BITPIX  =                  -32",
                                "NAXIS   =                    2", "NAXIS1  =                  100",
                                "NAXIS2  =                   50"},
                               20000);
  // The first unit has no axes and therefore no data. The walk must go on to the XTENSION unit
  // behind it, whose 10 * 300 * 2 = 6000 bytes take three blocks, 8640.
  bytes extension = fits_unit({"SIMPLE  =                    T", "BITPIX  =                    8",
                               "NAXIS   =                    0", "EXTEND  =                    T"});
  append(extension, fits_file({"XTENSION= 'IMAGE   '", "BITPIX  =                   16",
                               "NAXIS   =                    2", "NAXIS1  =                   10",
                               "NAXIS2  =                  300"},
                              6000));
  // Axis lengths whose product overflows 64 bits give a size no file
  // reaches, never a small one.
  const bytes huge = fits_file({"SIMPLE  =                    T", "BITPIX  =                    8",
                                "NAXIS   =                    2", "NAXIS1  = 99999999999999999999999",
                                "NAXIS2  =           4294967296"},
                               5000);
  const std::vector<carve_case> cases = {
      {"8-bit image", image, "fits", 2880 + 5760},
      {"float image", wide, "fits", 2880 + 20160},
      {"data in the extension", extension, "fits", 2880 + 2880 + 8640},
      {"overflowing axes", huge, "fits", 0},
  };
  expect_carved(cases, next_file(), vector_formats);
}

TEST(VectorPictureFormats, FitsHeaderBeyondTheProbedBlock)
{
  // 900 cards and no END within the 65536 bytes a header check reads: the
  // walk stops after the last whole card (819 of them, 65520 bytes), at the
  // next 2880-byte boundary.
  std::string header = card("SIMPLE  =                    T") + card("BITPIX  =                    8") +
                       card("NAXIS   =                    1") + card("NAXIS1  =                 3000");
  while (header.size() < 900 * 80)
    header += card("COMMENT filler");
  bytes file = text(header + card("END"));
  // 65520 rounds up to 23 * 2880 = 66240, and the 3000 bytes given by NAXIS1 take two blocks,
  // 5760, so the end is at 72000.
  const uint64_t expected = 66240 + 5760;
  file.resize(expected, 0x10);
  const carve_result r = carve_file(concat(file, next_file()), 512, vector_formats);
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.size, expected);
}

TEST(VectorPictureFormats, FitsCreationTime)
{
  const bytes file = fits_file({"SIMPLE  =                    T", "CREA_DAT= '2011-03-15T10:11:12'"}, 0);
  // The year counts from 1900 and the month from 0. mktime reads the fields as local time, and -1
  // leaves it to work out daylight saving, so the expected value fits the zone the test runs in.
  struct tm local = {};
  local.tm_year = 111;
  local.tm_mon = 2;
  local.tm_mday = 15;
  local.tm_hour = 10;
  local.tm_min = 11;
  local.tm_sec = 12;
  local.tm_isdst = -1;
  const probe_result p = probe_header(file, vector_formats);
  ASSERT_TRUE(p.found);
  EXPECT_EQ(p.time, (int64_t)mktime(&local));
  // With no data behind it, the single header block is the smallest size the file can have.
  EXPECT_EQ(p.min_filesize, 2880u);
  // A quote past column 60 leaves no room for a date.
  const bytes late = fits_file({"SIMPLE  =", "CREA_DAT=" + std::string(55, ' ') + "'2011-03-15T10:11:12'"}, 0);
  // The quote sits at index 9 + 55 = 64. card() keeps 15 characters after it, fewer than the 19 of
  // the date, so the time stays 0.
  EXPECT_EQ(probe_header(late, vector_formats).time, 0);
}

TEST(VectorPictureFormats, PicturesFromTools)
{
  REQUIRE_TOOL(MAGICK);
  REQUIRE_TOOL(CJB2);
  REQUIRE_TOOL(C44);
  testsupport::TempDir dir;
  // cjb2 encodes two-colour pictures and c44 photographs, so each tool gets a source of its own
  // kind.
  ASSERT_EQ(testsupport::run(std::string(MAGICK) + " -size 300x200 pattern:checkerboard -monochrome " +
                             dir.file("a.pbm")),
            0);
  ASSERT_EQ(testsupport::run(std::string(MAGICK) + " -size 300x200 plasma:fractal -seed 4 " + dir.file("a.ppm")), 0);
  ASSERT_EQ(testsupport::run(std::string(CJB2) + " " + dir.file("a.pbm") + " " + dir.file("b.djvu")), 0);
  ASSERT_EQ(testsupport::run(std::string(C44) + " " + dir.file("a.ppm") + " " + dir.file("c.djvu")), 0);
  // ImageMagick writes version 2.0 DPX; the same frame marked 1.0 is taken alike.
  bytes dpx = magick("-size 40x30 gradient: -depth 8 -colorspace gray", "a.dpx");
  // Stops the test if the tool failed or wrote too little, before the version at offset 8 is
  // changed.
  ASSERT_GT(dpx.size(), 2048u);
  const bytes dpx_v2 = dpx;
  dpx = at(dpx, 8, text("V1.0"));
  // The sizes are placeholders, since they depend on what the tools wrote; the loop fills them in.
  const std::vector<carve_case> cases = {
      {"cjb2 djvu", testsupport::read_file(dir.file("b.djvu")), "djv", 0},
      {"c44 djvu", testsupport::read_file(dir.file("c.djvu")), "djv", 0},
      {"8-bit fits", magick("-size 100x50 gradient: -depth 8", "a.fits"), "fits", 0},
      {"16-bit fits", magick("-size 100x50 gradient: -depth 16", "a.fits"), "fits", 0},
      {"dpx", dpx, "dpx", 0},
  };
  // Each row is copied because its size is set here. The assertion must come first, or a tool that
  // wrote nothing would leave 0 as the expected size.
  for (carve_case c : cases) {
    ASSERT_GT(c.file.size(), 0u) << c.name;
    c.size = c.file.size();
    expect_carved({c}, junk(4096, 3), vector_formats);
  }
  EXPECT_EQ(carve_file(concat(dpx_v2, junk(4096, 3)), 512, vector_formats).extension, "dpx");
}

// Truncated copies and random bytes behind every header: under the sanitizers
// nothing may read outside the data.
TEST(VectorPictureFormats, DamagedInputIsSafe)
{
  // The fields hold extreme or incomplete values. In the WinSpec header, 65535 * 65535 *
  // 2147483647 elements of 4 bytes come to about 3.7e19 bytes, more than 64 bits can hold. The
  // FITS cards have keywords without values and a quote that is never closed.
  const std::vector<bytes> headers = {
      emf_file({emf_record(0x46, 600), emf_record(14, 20)}),
      fits_file({"SIMPLE  =", "NAXIS1  =", "CREA_DAT= '", "XTENSION"}, 0),
      spe_file(0xFFFF, 0xFFFF, 0x7FFFFFFF, -1, 4100),
      fh5_file(0xFFFFFFFF, 600),
      at(text("XPDS"), 8, text("V1.0")),
  };
  for (const bytes &header : headers)
    for (size_t cut : {(size_t)1, (size_t)9, header.size() / 2, header.size() - 1}) {
      // A cut must not be larger than its header. The shortest one here has 12 bytes, so the fixed
      // cut of 9 fits; a new header needs at least as many.
      const bytes piece(header.begin(), header.begin() + (long)cut);
      // The first call puts random bytes where the rest of the header was, the second ends the
      // data right at the cut.
      expect_carved_inside(concat(piece, random_bytes(700, (uint32_t)cut)), 512, vector_formats);
      expect_carved_inside(piece, 512, vector_formats);
    }
  for (uint32_t seed = 0; seed < 20; seed++) {
    bytes data = random_bytes(4096, seed);
    // The mark at 40 and the type 1 below match what emf_header() writes, while the record size at
    // offset 4 and the records behind it stay random.
    memcpy(data.data() + 40, " EMF", 4);
    data[0] = 1;
    data[1] = data[2] = data[3] = 0;
    expect_carved_inside(data, 512, vector_formats);
  }
}

}  // namespace
