/*
 * Checks which headers of disk-image and backup formats are recognised and where the carved files
 * end. Small builders assemble headers and whole images byte by byte, and installed tools supply
 * real ones where a test asks for them. Header rows go through probe_header, while the size tests
 * go through carve_file, mostly with unrelated bytes appended so that the expected size has to
 * come from the format's own rule and not from the end of the input. The whole format set is
 * registered each time, so a refused header must be declined by all of its formats.
 */
#include <gtest/gtest.h>

#include <cstring>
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

const format_set image_formats = {&format_iso, &format_spf, &format_dump, &format_apple, &format_gho,
                                  &format_tib, &format_bkf, &format_hds,  &format_vmdk,  &format_diskimage};

// Places the field after offset zero bytes; size is only a minimum length. For example, four bytes
// at offset 12 give a 16-byte result.
bytes at(size_t offset, const bytes &field, size_t size = 0)
{
  bytes out(std::max(size, offset + field.size()), 0);
  memcpy(out.data() + offset, field.data(), field.size());
  return out;
}

// The base is taken by value, so the caller's header stays intact and can serve for several
// variants. A field reaching past the end makes the copy grow, with zeros in any gap.
bytes patched(bytes base, size_t offset, const bytes &field)
{
  base.resize(std::max(base.size(), offset + field.size()), 0);
  memcpy(base.data() + offset, field.data(), field.size());
  return base;
}

// A primary volume descriptor of `blocks` logical blocks of `block_size`
// bytes, both sizes written in both byte orders.
bytes iso_image(uint32_t blocks, uint16_t block_size)
{
  bytes image((size_t)blocks * block_size, 0x20);
  bytes descriptor = {0x01, 'C', 'D', '0', '0', '1', 0x01};
  descriptor.resize(0x50, 0);
  // The little-endian copy of the volume size lands at 0x50 and the big-endian one at 0x54. For
  // 1000 blocks the eight bytes are E8 03 00 00 00 00 03 E8.
  put32(descriptor, blocks);
  descriptor.push_back((uint8_t)(blocks >> 24));
  descriptor.push_back((uint8_t)(blocks >> 16));
  descriptor.push_back((uint8_t)(blocks >> 8));
  descriptor.push_back((uint8_t)blocks);
  descriptor.resize(0x80, 0);
  put16(descriptor, block_size);
  descriptor.push_back((uint8_t)(block_size >> 8));
  descriptor.push_back((uint8_t)block_size);
  // The descriptor is 0x84 bytes long, so the image must hold at least 32900 bytes. With 2048-byte
  // blocks that means 17 or more; 16 blocks end exactly where the descriptor begins.
  memcpy(image.data() + 0x8000, descriptor.data(), descriptor.size());
  return image;
}

// Bytes that hold no header of these formats at a block start.
bytes junk(size_t length, uint32_t seed = 7)
{
  // The fixed bytes fall on block starts only if the junk itself begins at a multiple of 512 in
  // the image.
  bytes data = random_bytes(length, seed);
  for (size_t i = 0; i < length; i += 512)
    data[i] = 0xAA;
  return data;
}

const bytes spf_magic = {'S', 'P', 'F', 'I', 0x00, 0x02, 0x00, 0x00, 'A', 0x00, 0x00, 0x00};

// A ShadowProtect image of `sectors` sectors of data, then its end sector.
bytes spf_image(size_t sectors)
{
  // The magic takes 12 bytes of the first sector, so sectors must be at least 1 or the length
  // wraps. The result is (sectors + 1) * 512 bytes, for example 1024 for one sector.
  bytes image = concat(spf_magic, junk(sectors * 512 - spf_magic.size(), 21));
  bytes end = {1, 2, 3, 4, 5, 6, 7, 8};
  end.resize(512, 0);
  return concat(image, end);
}

TEST(ImageHeaders, SignaturesAndTheFieldsBesideThem)
{
  const bytes gho = {0xFE, 0xEF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0, 0, 0, 0, 0, 0};
  const bytes dump = patched(at(24, {0x6B, 0xEA, 0x00, 0x00}), 0, {1});
  const bytes hds = {'W', 'i', 't', 'h', 'o', 'u', 't', 'F', 'r', 'e', 'e', 'S', 'p', 'a', 'c', 'e', 2, 0, 0, 0};
  const struct {
    const char *what;
    bytes head;
    const char *extension;  // null: refused
  } rows[] = {
      {"spf", spf_magic, "spf"},
      {"dump, old magic", dump, "dump"},
      {"dump, new magic", patched(dump, 24, {0x6C}), "dump"},
      {"dump whose first record is not the tape label", patched(dump, 0, {2}), nullptr},
      {"AppleDouble", {0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00}, "apple"},
      {"AppleSingle", {0x00, 0x05, 0x16, 0x00, 0x00, 0x02, 0x00, 0x00}, nullptr},
      {"gho", gho, "gho"},
      {"gho with another byte in 8-15", patched(gho, 13, {1}), nullptr},
      {"gho with another byte in 8-15", patched(gho, 9, {2}), nullptr},
      {"tib", {0xB4, 0x6E, 0x68, 0x44}, "tib"},
      {"bkf", {'T', 'A', 'P', 'E', 0, 0}, "bkf"},
      {"hds", hds, "hds"},
      {"hds with a later version", patched(hds, 16, {3}), nullptr},
      {"vmdk COWD", {'C', 'O', 'W', 'D', 1, 0, 0, 0}, "vmdk"},
      {"vmdk KDMV", {'K', 'D', 'M', 'V', 1, 0, 0, 0}, "vmdk"},
      {"SunPCI", at(12, {'S', 'P', 'C', 'I'}), "diskimage"},
      {"iso", iso_image(20, 2048), "iso"},
  };
  for (const auto &row : rows) {
    const probe_result probed = probe_header(row.head, image_formats);
    EXPECT_EQ(probed.found, row.extension != nullptr) << row.what;
    if (row.extension != nullptr) {
      EXPECT_EQ(probed.extension, row.extension) << row.what;
    }
  }
  // A probe that finds nothing leaves the minimum size at 0, so the 4 also shows that these four
  // letters match with only zeros behind them.
  EXPECT_EQ(probe_header({'T', 'A', 'P', 'E'}, image_formats).min_filesize, 4u);
}

TEST(ImageCarve, IsoImagesEndWhereTheirVolumeSizeSays)
{
  const bytes iso = iso_image(1000, 2048);
  for (uint32_t block_size : {512u, 4096u}) {
    const carve_result carved = carve_file(concat(iso, junk(30000)), block_size, image_formats);
    EXPECT_EQ(carved.extension, "iso");
    EXPECT_EQ(carved.size, 2048000u) << block_size;
  }
  // One copy of the block size damaged: no size is trusted, the image runs on.
  const bytes damaged = patched(iso, 0x8082, {0x07});
  const bytes image = concat(damaged, junk(30000));
  const carve_result carved = carve_file(image, 4096, image_formats);
  EXPECT_EQ(carved.extension, "iso");
  EXPECT_EQ(carved.size, image.size());

  testsupport::TempDir dir;
  std::string lines;
  for (int i = 0; i < 5000; i++)
    lines += "line " + std::to_string(i) + "\n";
  ASSERT_EQ(testsupport::run("mkdir -p " + dir.file("in")), 0);
  testsupport::write_file(dir.file("in/notes.txt"), lines);
  testsupport::write_file(dir.file("in/noise.bin"), random_bytes(100000, 3));
  const struct {
    const char *tool;
    std::string command;
  } tools[] = {
      {"/usr/bin/xorriso", "/usr/bin/xorriso -as mkisofs -quiet -o " + dir.file("x.iso") + " " + dir.file("in")},
      {"/usr/bin/genisoimage", "/usr/bin/genisoimage -quiet -o " + dir.file("x.iso") + " " + dir.file("in")},
  };
  std::string skipped;
  for (const auto &tool : tools) {
    if (!testsupport::have_tool(tool.tool)) {
      skipped += std::string(" ") + tool.tool;
      continue;
    }
    // Both tools write x.iso, so the test must stop on a failure: going on could measure the image
    // left by the previous tool.
    ASSERT_EQ(testsupport::run(tool.command + " 2>/dev/null"), 0) << tool.command;
    const bytes made = testsupport::read_file(dir.file("x.iso"));
    const carve_result made_carved = carve_file(concat(made, junk(30000)), 2048, image_formats);
    EXPECT_EQ(made_carved.extension, "iso") << tool.tool;
    EXPECT_EQ(made_carved.size, made.size()) << tool.tool;
  }
  // The skip comes after the loop because it leaves the test at once; skipping inside the loop
  // would keep an installed second tool from being tried.
  if (!skipped.empty())
    GTEST_SKIP() << "rows skipped, fixture tools not installed:" << skipped;
}

TEST(ImageCarve, ShadowProtectEndsAfterItsEndSector)
{
  // In 4096-byte blocks, 31 data sectors put the end sector last in a block, 32 put it first in
  // the next one and 33 put it second, so the end is met at different places within a block.
  for (size_t sectors : {1u, 31u, 32u, 33u, 100u}) {
    const bytes image = spf_image(sectors);
    for (uint32_t block_size : {512u, 4096u}) {
      const carve_result carved = carve_file(concat(image, junk(40000)), block_size, image_formats);
      EXPECT_EQ(carved.extension, "spf");
      EXPECT_EQ(carved.size, image.size()) << sectors << " sectors, block " << block_size;
    }
  }
  // An all-zero sector is no end; without an end sector the image is rejected.
  const bytes one_sector = spf_image(1);
  const bytes end_sector(one_sector.end() - 512, one_sector.end());
  bytes with_zero = spf_image(3);
  with_zero.resize(with_zero.size() - 512);
  append(with_zero, bytes(512, 0));
  append(with_zero, end_sector);
  // The image has three data sectors, a zero sector and the end sector, 2560 bytes in all.
  // Stopping after the zero sector would give 2048.
  EXPECT_EQ(carve_file(concat(with_zero, junk(4000)), 512, image_formats).size, with_zero.size());
  const carve_result rejected = carve_file(concat(spf_magic, junk(40000)), 512, image_formats);
  EXPECT_TRUE(rejected.found);
  EXPECT_EQ(rejected.size, 0u);
}

// A disk made by qemu-img runs to the next header: the format keeps no size.
TEST(ImageCarve, VirtualDiskFromQemuImgIsNamedAndRunsToTheNextHeader)
{
  REQUIRE_TOOL("/usr/bin/qemu-img");
  testsupport::TempDir dir;
  ASSERT_EQ(testsupport::run("/usr/bin/qemu-img create -q -f vmdk " + dir.file("d.vmdk") + " 16M"), 0);
  const bytes disk = testsupport::read_file(dir.file("d.vmdk"));
  ASSERT_GT(disk.size(), 4u);
  bytes image = disk;
  // Rounding up to 4096 puts the next header on a block start, where the walk can see it. The
  // zeros in between count towards the expected size.
  image.resize((disk.size() + 4095) / 4096 * 4096 + 8192, 0);
  const size_t next = image.size();
  append(image, spf_image(2));
  const carve_result carved = carve_file(image, 4096, image_formats);
  EXPECT_EQ(carved.extension, "vmdk");
  EXPECT_EQ(carved.size, next);
}

TEST(ImageCarve, RandomInputStaysInBounds)
{
  for (uint32_t seed = 0; seed < 100; seed++) {
    bytes image = random_bytes(20000, 300 + seed);
    memcpy(image.data(), spf_magic.data(), spf_magic.size());
    EXPECT_LE(carve_file(image, 512, image_formats).size, image.size());
    // Only the little-endian volume size is randomised; the big-endian copy still says 17 and both
    // block sizes still agree.
    const bytes iso = patched(iso_image(17, 2048), 0x8050, random_bytes(4, seed));
    EXPECT_LE(carve_file(iso, 2048, image_formats).size, iso.size());
  }
}

}  // namespace
