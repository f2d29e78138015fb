#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "base/byte_write.h"
#include "carve/catalogue.h"
#include "tests/carve/harness.h"
#include "tests/support/test_support.h"

using namespace carvetest;
using testsupport::random_bytes;

namespace {

const char *const MAGICK = "/usr/bin/convert";
const char *const SAMPLE_XCF = "/usr/share/forensics-samples/original-files/pic1/debian.xcf";

const format_set raster_formats = {&format_bmp, &format_gif, &format_ico, &format_pct, &format_pcx,
                                   &format_png, &format_psd, &format_psp, &format_xcf, &format_xv};

// A picture written by ImageMagick: `options` make it, `name` chooses the format.
std::vector<uint8_t> magick(const std::string &options, const std::string &name)
{
  testsupport::TempDir dir;
  if (testsupport::run(std::string(MAGICK) + " " + options + " " + dir.file(name)) != 0)
    return {};
  return testsupport::read_file(dir.file(name));
}

std::vector<uint8_t> bytes_of(const std::string &text)
{
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> pad_to(std::vector<uint8_t> bytes, size_t block_size)
{
  bytes.resize((bytes.size() + block_size - 1) / block_size * block_size, 0);
  return bytes;
}

void put_be16(std::vector<uint8_t> &bytes, size_t offset, uint16_t value) { ::put_be16(&bytes.at(offset + 1) - 1, value); }

void put_be32(std::vector<uint8_t> &bytes, size_t offset, uint32_t value) { ::put_be32(&bytes.at(offset + 3) - 3, value); }

// The junk after a fixture: random bytes, which hold no header of these formats.
std::vector<uint8_t> junk()
{
  return random_bytes(40000, 21);
}

// A copy of `bytes` with one byte changed.
std::vector<uint8_t> with_byte(std::vector<uint8_t> bytes, size_t offset, uint8_t value)
{
  bytes[offset] = value;
  return bytes;
}

// One 32x32 icon of 0x10A8 image bytes at offset 0x16.
std::vector<uint8_t> icon_header()
{
  return {0, 0, 1, 0, 1, 0, 32, 32, 0, 0, 1, 0, 32, 0, 0xA8, 0x10, 0, 0, 0x16, 0, 0, 0};
}

// A PICT 2 header of a 64x48 picture whose size field says `recorded`.
std::vector<uint8_t> pict_header(uint16_t recorded)
{
  std::vector<uint8_t> pct(560, 0);
  put_be16(pct, 512, recorded);
  put_be16(pct, 518, 48);
  put_be16(pct, 520, 64);
  const uint8_t opcodes[] = {0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00};
  std::copy(std::begin(opcodes), std::end(opcodes), pct.begin() + 522);
  put_be16(pct, 544, 48);
  put_be16(pct, 546, 64);
  return pct;
}

struct exact_case {
  const char *options;
  const char *name;
  const char *extension;
};

TEST(RasterFormats, PicturesFollowedByOtherDataAreCutExactly)
{
  REQUIRE_TOOL(MAGICK);
  const exact_case cases[] = {
      {"-size 64x48 gradient:red-blue", "a.png", "png"},
      {"-size 300x200 plasma:fractal -seed 4", "b.png", "png"},
      {"-size 64x48 gradient:red-blue", "a.mng", "mng"},
      {"-size 64x48 gradient:red-blue", "a.jng", "jng"},
      {"-size 64x48 gradient:", "a.gif", "gif"},
      // Graphic control, comment and application (loop) extensions, a local
      // colour table on the second frame.
      {"-delay 10 -loop 0 -comment hello -size 40x30 xc:red -size 40x30 gradient:blue-yellow", "b.gif", "gif"},
      {"-size 64x48 gradient: +map", "c.gif", "gif"},
      {"-size 64x48 gradient:", "a.bmp", "bmp"},
      {"-size 64x48 gradient: -type Palette", "b.bmp", "bmp"},
      {"-size 32x32 gradient:", "a.ico", "ico"},
      {"-size 16x16 xc:green", "b.ico", "ico"},
  };
  for (const exact_case &c : cases) {
    const std::vector<uint8_t> picture = magick(c.options, c.name);
    ASSERT_FALSE(picture.empty()) << c.name;
    for (uint32_t block_size : {512u, 4096u}) {
      const carve_result carved = carve_file(concat(picture, junk()), block_size, raster_formats);
      EXPECT_EQ(carved.extension, c.extension) << c.name;
      EXPECT_EQ(carved.size, picture.size()) << c.name << " (" << c.options << "), block " << block_size;
    }
  }
}

// Formats with nothing that bounds them run to the next header.
TEST(RasterFormats, UnboundedPicturesRunToTheNextHeader)
{
  REQUIRE_TOOL(MAGICK);
  const std::vector<uint8_t> next = magick("-size 16x16 xc:white", "next.png");
  struct unbounded_case {
    std::vector<uint8_t> picture;
    const char *extension;
  };
  std::vector<uint8_t> xv = bytes_of("P7 332\n#XVVERSION:Version 2.28\n#BUILTIN:STOP\n#END_OF_COMMENTS\n8 8 255\n");
  xv.resize(xv.size() + 64, 0x49);
  std::vector<uint8_t> psp = bytes_of(std::string("Paint Shop Pro Image File\n\x1a\0\0\0\0\0", 32));
  psp.resize(700, 0x7E);
  std::vector<unbounded_case> cases = {
      {magick("-size 64x48 -type TrueColor gradient:", "a.pcx"), "pcx"},
      {magick("-size 64x48 -type Palette gradient:", "b.pcx"), "pcx"},
      {magick("-size 64x48 gradient:", "a.psd"), "psd"},
      {xv, "xv"},
      {psp, "psp"},
  };
  if (testsupport::read_file(SAMPLE_XCF).size() > 0)
    cases.push_back({testsupport::read_file(SAMPLE_XCF), "xcf"});
  for (const unbounded_case &c : cases) {
    ASSERT_FALSE(c.picture.empty()) << c.extension;
    const std::vector<uint8_t> padded = pad_to(c.picture, 4096);
    const carve_result carved = carve_file(concat(padded, next), 4096, raster_formats);
    EXPECT_EQ(carved.extension, c.extension);
    EXPECT_EQ(carved.size, padded.size()) << c.extension;
  }
}

TEST(RasterFormats, GifWalk)
{
  REQUIRE_TOOL(MAGICK);
  const std::vector<uint8_t> gif = magick("-delay 10 -comment hi -size 40x30 xc:red -size 40x30 xc:blue", "a.gif");
  ASSERT_GT(gif.size(), 100u);
  // The trailer ends the file, whatever follows it.
  EXPECT_EQ(carve_file(concat(gif, std::vector<uint8_t>(5000, 0x3B)), 512, raster_formats).size, gif.size());
  // Without its trailer the file is rejected.
  std::vector<uint8_t> no_trailer(gif.begin(), gif.end() - 1);
  EXPECT_EQ(carve_file(concat(no_trailer, std::vector<uint8_t>(5000, 0)), 512, raster_formats).size, 0u);
  EXPECT_EQ(carve_file(no_trailer, 512, raster_formats).size, 0u);

  // A hand-built GIF: no global table, one extension of the given label, one
  // image with a local table of 4 entries.
  auto built = [](uint8_t label) {
    std::vector<uint8_t> g = bytes_of("GIF89a");
    g.insert(g.end(), {2, 0, 2, 0, 0x00, 0, 0});                  // screen, no global table
    g.insert(g.end(), {0x21, label, 3, 'a', 'b', 'c', 0});           // extension
    g.insert(g.end(), {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0x81});         // image, local table 2^2 entries
    g.insert(g.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});      // 12 bytes of table
    g.insert(g.end(), {2, 2, 0x4C, 0x01, 0, 0x3B});                  // code size, data, trailer
    return g;
  };
  for (uint8_t label : {0x01, 0xF9, 0xFE, 0xFF}) {
    const std::vector<uint8_t> g = built(label);
    EXPECT_EQ(carve_file(concat(g, junk()), 512, raster_formats).size, g.size()) << (int)label;
  }
  EXPECT_EQ(carve_file(concat(built(0x02), junk()), 512, raster_formats).size, 0u);
}

TEST(RasterFormats, PngTrailer)
{
  REQUIRE_TOOL(MAGICK);
  const std::vector<uint8_t> small = magick("-size 20x20 xc:red", "small.png");
  const std::vector<uint8_t> iend = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  // A file ends at the trailer its chain of chunks reaches, whatever
  // trailers the data carved after it holds (a document's thumbnail).
  const std::vector<uint8_t> after = concat(concat(random_bytes(3000, 5), iend), random_bytes(3000, 6));
  for (uint32_t block_size : {512u, 4096u})
    EXPECT_EQ(carve_file(concat(small, after), block_size, raster_formats).size, small.size()) << block_size;
  // Where the chain breaks, the last trailer of what was carved ends it.
  ASSERT_GT(small.size(), 33u + 12u);
  const struct {
    const char *what;
    size_t at;  // the byte changed, after the signature and the 25-byte header chunk
  } breaks[] = {{"length", 33}, {"type", 37}, {"data", 41}, {"CRC", small.size() - 13}};
  for (const auto &b : breaks) {
    std::vector<uint8_t> damaged = small;
    damaged[b.at] ^= 0x40;
    EXPECT_EQ(carve_file(concat(damaged, after), 4096, raster_formats).size, small.size() + 3000 + iend.size())
        << b.what;
  }

  // Past 10 MiB the first trailer ends it.
  const std::vector<uint8_t> big = magick("-seed 1 -size 2000x1800 xc:white +noise Random -depth 8", "big.png");
  ASSERT_GT(big.size(), 0xA00000u);
  const std::vector<uint8_t> image = concat(concat(big, random_bytes(3000, 5)), iend);
  EXPECT_EQ(carve_file(image, 4096, raster_formats).size, big.size());

  // An MNG ends at its own trailer; named as a PNG it would look for IEND.
  const std::vector<uint8_t> mng = magick("-size 20x20 xc:red", "a.mng");
  EXPECT_EQ(carve_file(concat(mng, junk()), 512, raster_formats).size, mng.size());

  // Under the minimum size, or without a trailer, it is rejected.
  std::vector<uint8_t> tiny = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  tiny.resize(60, 0);
  tiny.insert(tiny.end(), iend.begin(), iend.end());
  EXPECT_EQ(carve_file(concat(tiny, std::vector<uint8_t>(2000, 0)), 512, raster_formats).size, 0u);
  std::vector<uint8_t> cut(small.begin(), small.end() - 12);
  EXPECT_EQ(carve_file(concat(cut, std::vector<uint8_t>(2000, 0)), 512, raster_formats).size, 0u);
}

TEST(RasterFormats, PsdSections)
{
  REQUIRE_TOOL(MAGICK);
  // 26-byte header (3 channels of 8 bits), colour-mode data of length 0,
  // image resources of length `resources`, and when `with_layers` a layer
  // section of length 4.
  auto built = [](uint32_t width, uint32_t height, uint32_t resources, bool with_layers, size_t size) {
    std::vector<uint8_t> p = {'8', 'B', 'P', 'S', 0, 1};
    p.resize(26, 0);
    put_be16(p, 12, 3);
    put_be32(p, 14, height);
    put_be32(p, 18, width);
    p[23] = 8;
    p.resize(30 + 4 + resources + 8, 0x55);
    put_be32(p, 26, 0);
    put_be32(p, 30, resources);
    if (with_layers)
      put_be32(p, 34 + resources, 4);
    p.resize(size, 0x55);
    return p;
  };
  const std::vector<uint8_t> next = magick("-size 16x16 xc:white", "next.png");
  struct psd_case {
    const char *name;
    std::vector<uint8_t> file;
    uint64_t expected;
  };
  // With 4096-byte blocks the layer length at 8186 is still unread when the
  // next header comes at 8192: the final check cuts at 8186 + 1 x 1 x 3 bytes.
  const psd_case cases[] = {
      {"layer length unread: cut to the pixel data allowed", built(1, 1, 8152, false, 8192), 8189},
      // 40000 x 40000 x 3 x 8 bits overflows 32 bits; the cut must not wrap.
      {"layer length unread, huge picture: not cut", built(40000, 40000, 8152, false, 8192), 8192},
      {"shorter than its sections", built(1, 1, 9000, false, 8192), 0},
      {"all sections found: runs on", built(1, 1, 8, true, 12288), 12288},
      {"all sections found, huge picture", built(40000, 40000, 8, true, 12288), 12288},
  };
  for (const psd_case &c : cases)
    EXPECT_EQ(carve_file(concat(c.file, next), 4096, raster_formats).size, c.expected) << c.name;

  // A colour-mode length that overflows 32 bits ends the file at once; the
  // final check then keeps the header and the pixel data allowed.
  std::vector<uint8_t> broken = built(10, 10, 8, true, 12288);
  put_be32(broken, 26, 0xFFFFFFFC);
  EXPECT_EQ(carve_file(concat(broken, next), 4096, raster_formats).size, 26u + 10 * 10 * 3);
}

TEST(RasterFormats, HeaderRules)
{
  struct header_case {
    const char *name;
    std::vector<uint8_t> block;
    bool found;
  };
  std::vector<uint8_t> bmp = {'B', 'M', 0x50, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0};
  std::vector<uint8_t> bmp_reserved = bmp;
  bmp_reserved[8] = 1;
  const std::vector<uint8_t> ico = icon_header();
  std::vector<uint8_t> pcx(128, 0);
  pcx[0] = 0x0A;
  pcx[1] = 5;
  pcx[2] = 1;
  pcx[3] = 8;
  pcx[8] = 63;
  pcx[10] = 47;
  pcx[65] = 3;
  pcx[66] = 64;
  const std::vector<uint8_t> pct = pict_header(876);
  auto pct_with = [&](size_t offset, uint16_t value) {
    std::vector<uint8_t> changed = pct;
    put_be16(changed, offset, value);
    return changed;
  };
  const header_case cases[] = {
      {"bmp", bmp, true},
      {"bmp, reserved bytes set", bmp_reserved, false},
      {"ico 32x32", ico, true},
      {"ico 16 wide, 32 high", with_byte(ico, 6, 16), false},
      {"ico width 15", with_byte(ico, 7, 15), false},
      {"ico two images", with_byte(ico, 4, 2), false},
      {"ico byte 9 is 0x12", with_byte(ico, 9, 0x12), false},
      {"ico byte 9 is 0xFF", with_byte(ico, 9, 0xFF), true},
      {"ico planes 2", with_byte(ico, 10, 2), false},
      {"ico 256x256 (width byte 0)", with_byte(ico, 6, 0), false},
      {"pcx", pcx, true},
      {"pcx version 1", with_byte(pcx, 1, 1), false},
      {"pcx version 6", with_byte(pcx, 1, 6), false},
      {"pcx encoding 2", with_byte(pcx, 2, 2), false},
      {"pcx 2 bits", with_byte(pcx, 3, 2), false},
      {"pcx 24 bits", with_byte(pcx, 3, 24), true},
      {"pcx reserved 62", with_byte(pcx, 62, 1), false},
      {"pcx filler 72", with_byte(pcx, 72, 1), false},
      {"pcx xmin past xmax", with_byte(pcx, 4, 64), false},
      {"pct", pct, true},
      {"pct frame top", pct_with(514, 1), false},
      {"pct source corner", pct_with(542, 1), false},
      {"pct swapped source", pct_with(540, 64), false},
  };
  for (const header_case &c : cases)
    EXPECT_EQ(probe_header(c.block, raster_formats).found, c.found) << c.name;

  EXPECT_FALSE(probe_header(with_byte(pcx, 65, 0), raster_formats).found) << "pcx u16 at 64 is 0";
  EXPECT_EQ(probe_header(bytes_of("gimp xcf v011\0"), raster_formats).extension, "xcf");
  EXPECT_EQ(probe_header(bytes_of("gimp xcf file\0"), raster_formats).extension, "xcf");
}

TEST(RasterFormats, SizeFieldsAndPictRule)
{
  // BMP: the size field ends it; one under the minimum size is rejected.
  std::vector<uint8_t> bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0};
  bmp.resize(5000, 0x21);
  for (uint32_t size : {4321u, 65u, 64u}) {
    bmp[2] = (uint8_t)size;
    bmp[3] = (uint8_t)(size >> 8);
    EXPECT_EQ(carve_file(bmp, 512, raster_formats).size, size >= 65 ? size : 0u) << size;
  }
  // ICO: image bytes + image offset.
  std::vector<uint8_t> ico = icon_header();
  ico.resize(9000, 0x11);
  EXPECT_EQ(carve_file(ico, 512, raster_formats).size, 0x10A8u + 0x16u);

  // PICT: the carved size is cut to the recorded size plus whole 64 KiB steps.
  // The harness carves whole 512-byte blocks.
  struct pict_case {
    uint16_t recorded;
    size_t carved;
    uint64_t expected;
  };
  const pict_case pict_cases[] = {
      {876, 876 + 2 * 65536 + 100, 876 + 2 * 65536},
      {876, 876 + 65536, 876 + 65536},
      {876, 1000, 876},
      {3000, 1000, 0},  // shorter than its recorded size
  };
  for (const pict_case &c : pict_cases) {
    std::vector<uint8_t> image = pict_header(c.recorded);
    image.resize(c.carved, 0x42);
    EXPECT_EQ(carve_file(image, 512, raster_formats).size, c.expected) << c.carved;
  }
  // ImageMagick writes 512 in the size field whatever the picture's size;
  // with the field set to its real length its picture is cut exactly.
  if (testsupport::have_tool(MAGICK)) {
    std::vector<uint8_t> pict = magick("-size 64x48 gradient:", "a.pict");
    ASSERT_GT(pict.size(), 548u);
    put_be16(pict, 512, (uint16_t)pict.size());
    EXPECT_EQ(carve_file(concat(pict, junk()), 512, raster_formats).size, pict.size());
  }
}

TEST(RasterFormats, RandomAndTruncatedDataNeverReadOutOfBounds)
{
  REQUIRE_TOOL(MAGICK);
  const std::vector<std::vector<uint8_t>> sources = {
      magick("-delay 10 -comment hi -size 40x30 xc:red -size 40x30 gradient:", "a.gif"),
      magick("-size 64x48 gradient:", "a.psd"),
      magick("-size 64x48 gradient:", "a.png"),
      magick("-size 32x32 gradient:", "a.ico"),
      magick("-size 64x48 gradient:", "a.bmp"),
  };
  for (uint32_t seed = 1; seed <= 40; seed++) {
    std::vector<uint8_t> image = random_bytes(20000, seed);
    const std::vector<uint8_t> &source = sources[seed % sources.size()];
    ASSERT_FALSE(source.empty());
    // A real header cut anywhere past its signature, then random bytes.
    const size_t keep = std::max<size_t>(8, (size_t)(seed * 131) % source.size());
    std::copy_n(source.begin(), keep, image.begin());
    for (uint32_t block_size : {512u, 4096u}) {
      const carve_result carved = carve_file(image, block_size, raster_formats);
      EXPECT_TRUE(carved.found);
      EXPECT_LE(carved.size, image.size());
    }
  }
}

}  // namespace
