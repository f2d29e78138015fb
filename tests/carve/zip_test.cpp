#include <gtest/gtest.h>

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

const format_set zip_only = {&format_zip};
const char *const zip_tool = "/usr/bin/zip";

// Hand-built records: the walk reads signatures, sizes and lengths, never
// CRCs or compressed data, so these need no real compression.
std::vector<uint8_t> local_header(uint16_t flags, uint16_t method, uint32_t compressed, const std::string &name,
                                  const std::vector<uint8_t> &extra = {})
{
  std::vector<uint8_t> out;
  put32(out, 0x04034B50);
  put16(out, 20);
  put16(out, flags);
  put16(out, method);
  put32(out, 0);  // time and date
  put32(out, 0);  // CRC-32
  put32(out, compressed);
  put32(out, compressed);
  put16(out, (uint32_t)name.size());
  put16(out, (uint32_t)extra.size());
  append(out, name);
  append(out, extra);
  return out;
}

std::vector<uint8_t> data_descriptor(uint32_t compressed)
{
  std::vector<uint8_t> out;
  put32(out, 0x08074B50);
  put32(out, 0);
  put32(out, compressed);
  put32(out, compressed);
  return out;
}

std::vector<uint8_t> central_header(const std::string &name)
{
  std::vector<uint8_t> out;
  put32(out, 0x02014B50);
  out.resize(out.size() + 24, 0);  // versions, flags, method, time, date, CRC, sizes
  put16(out, (uint32_t)name.size());
  put16(out, 0);                   // extra
  put16(out, 0);                   // comment
  out.resize(out.size() + 12, 0);  // disk, attributes, local header offset
  append(out, name);
  return out;
}

std::vector<uint8_t> end_record(const std::string &comment = "")
{
  std::vector<uint8_t> out;
  put32(out, 0x06054B50);
  out.resize(out.size() + 16, 0);
  put16(out, (uint32_t)comment.size());
  append(out, comment);
  return out;
}

std::vector<uint8_t> zip64_end_record(uint64_t record_size)
{
  std::vector<uint8_t> out;
  put32(out, 0x06064B50);
  put64(out, record_size);
  out.resize(out.size() + 44, 0);
  return out;
}

// One member of `data_size` bytes whose data descriptor follows its data,
// then the central directory and end record.
std::vector<uint8_t> streamed_archive(uint16_t method, size_t data_size, uint32_t descriptor_size)
{
  std::vector<uint8_t> zip = local_header(0x0008, method, 0, "member.bin");
  std::vector<uint8_t> data = random_bytes(data_size, 21);
  for (size_t i = 0; i + 1 < data.size(); i++)
    if (data[i] == 'P' && data[i + 1] == 'K')
      data[i] = 'p';
  append(zip, data);
  append(zip, data_descriptor(descriptor_size));
  append(zip, central_header("member.bin"));
  append(zip, end_record());
  return zip;
}

// What follows an archive on the disk: random bytes, at least a few blocks.
std::vector<uint8_t> followed_by_junk(const std::vector<uint8_t> &archive)
{
  return concat(archive, random_bytes(20000, 5));
}

void expect_cut_exactly(const std::vector<uint8_t> &archive, const std::string &extension, const std::string &what)
{
  for (uint32_t block_size : {512u, 4096u}) {
    const carve_result carved = carve_file(followed_by_junk(archive), block_size, zip_only);
    EXPECT_TRUE(carved.found) << what;
    EXPECT_EQ(carved.extension, extension) << what;
    EXPECT_EQ(carved.size, archive.size()) << what << ", block " << block_size;
  }
}

void expect_rejected_at(const std::vector<uint8_t> &image, uint64_t offset_error, const std::string &what)
{
  const carve_result carved = carve_file(image, 512, zip_only);
  EXPECT_TRUE(carved.found) << what;
  EXPECT_EQ(carved.size, 0u) << what;
  EXPECT_EQ(carved.offset_error, offset_error) << what;
}

std::vector<uint8_t> block_with_first_member(const std::string &name_and_data, const std::string &later = "")
{
  std::vector<uint8_t> block = local_header(0, 0, 0, "");
  append(block, name_and_data);
  block.resize(600, ' ');
  append(block, later);
  return block;
}

TEST(ZipHeader, FirstMemberNamesTheDocumentKind)
{
  const std::string odf = "mimetypeapplication/vnd.oasis.opendocument.";
  const std::string sun = "mimetypeapplication/vnd.sun.xml.";
  const std::string ooxml = "[Content_Types].xml";
  const std::string far(2000, '.');
  const struct {
    std::string first_member;
    std::string later;
    const char *extension;
  } rows[] = {
      {odf + "spreadsheet", "", "ods"},
      {odf + "text", "", "odt"},
      {odf + "text-template", "", "odt"},
      {odf + "presentation", "", "odp"},
      {odf + "graphics", "", "odg"},
      {odf + "formula", "", "zip"},
      {sun + "calc", "", "sxc"},
      {sun + "draw", "", "sxd"},
      {sun + "impress", "", "sxi"},
      {sun + "writer", "", "sxw"},
      {sun + "base", "", "sxw"},
      {ooxml + "<Override PartName=\"/xl/workbook.xml\"/>", "", "xlsx"},
      {ooxml + "<Override PartName=\"/ppt/slides/slide1.xml\"/>", "", "pptx"},
      {ooxml + "/word/document.xml /xl/", "", "docx"},
      {ooxml + "<Types/>", "", "docx"},
      {ooxml + "<Types/>", far + "xl/", "docx"},  // past the 2000 positions looked at
      {"META-INF/MANIFEST.MF", "", "zip"},
      {"mimetypeapplication/epub+zip", "", "zip"},
  };
  for (const auto &row : rows) {
    const probe_result probed = probe_header(block_with_first_member(row.first_member, row.later), zip_only);
    EXPECT_TRUE(probed.found) << row.first_member;
    EXPECT_EQ(probed.extension, row.extension) << row.first_member;
    EXPECT_EQ(probed.min_filesize, 21u);
  }

  std::vector<uint8_t> spanned = {'P', 'K', '0', '0'};
  append(spanned, local_header(0, 0, 0, "mimetype"));
  const probe_result probed = probe_header(spanned, zip_only);
  EXPECT_TRUE(probed.found);
  EXPECT_EQ(probed.extension, "zip");
  EXPECT_EQ(probed.min_filesize, 0u);
  EXPECT_FALSE(probe_header({'P', 'K', '0', '0', 'P', 'K', 3, 3}, zip_only).found);
}

// Archives made by the zip tool: plain, OpenDocument and Office Open XML
// layouts (their first member decides the name), a comment, members streamed
// through a pipe with data descriptors, and zip64 records.
TEST(ZipCarve, ArchivesFromTheZipToolFollowedByOtherDataAreCutExactly)
{
  REQUIRE_TOOL(zip_tool);
  testsupport::TempDir dir;
  const std::string zip = std::string(zip_tool) + " -q -X ";
  auto make = [&](const std::string &name, const std::string &commands) {
    EXPECT_EQ(testsupport::run("cd " + dir.path() + " && " + commands), 0) << commands;
    return testsupport::read_file(dir.file(name));
  };
  std::string text;
  for (int i = 0; i < 3000; i++)
    text += "line " + std::to_string(i * 7919 % 10007) + " of the member\n";
  testsupport::write_file(dir.file("notes.txt"), text);
  testsupport::write_file(dir.file("noise.bin"), random_bytes(70000, 8));
  testsupport::write_file(dir.file("content.xml"), "<office:document-content>" + text + "</office:document-content>");
  testsupport::write_file(dir.file("[Content_Types].xml"),
                          std::string("<Types><Override PartName=\"/xl/workbook.xml\"/></Types>"));
  testsupport::write_file(dir.file("comment.txt"), std::string("archive comment\n"));
  EXPECT_EQ(testsupport::run("mkdir -p " + dir.file("xl") + " && cp " + dir.file("content.xml") + " " +
                             dir.file("xl/workbook.xml")),
            0);

  const struct {
    const char *name;
    std::string commands;
    const char *extension;
  } rows[] = {
      {"plain.zip", zip + "plain.zip notes.txt noise.bin content.xml", "zip"},
      {"comment.zip", zip + "-z comment.zip notes.txt noise.bin < comment.txt", "zip"},
      {"doc.ods",
       "printf application/vnd.oasis.opendocument.spreadsheet > mimetype && " + zip + "-0 doc.ods mimetype && " + zip +
           "doc.ods content.xml notes.txt",
       "ods"},
      {"doc.xlsx", zip + "doc.xlsx '[Content_Types].xml' xl/workbook.xml", "xlsx"},
      {"streamed.zip", "cat notes.txt noise.bin | " + zip + "-fz- - - > streamed.zip.tmp && mv streamed.zip.tmp streamed.zip", "zip"},
      {"forced64.zip", zip + "-fz forced64.zip notes.txt noise.bin", "zip"},
      {"streamed64.zip", "cat notes.txt | " + zip + "- - | cat > streamed64.zip", "zip"},
  };
  for (const auto &row : rows) {
    const std::vector<uint8_t> archive = make(row.name, row.commands);
    ASSERT_GT(archive.size(), 100u) << row.name;
    expect_cut_exactly(archive, row.extension, row.name);
  }
}

std::vector<std::string> real_documents()
{
  std::vector<std::string> found;
  for (const char *folder :
       {"/usr/share/forensics-samples/original-files/text1", "/usr/share/forensics-samples/original-files/text2"})
    for (const char *name : {"a-text.odt", "a-text.docx", "d-text.odt", "d-text.docx"}) {
      const std::string path = std::string(folder) + "/" + name;
      if (!testsupport::read_file(path).empty())
        found.push_back(path);
    }
  if (DIR *jvm = opendir("/usr/lib/jvm")) {
    while (const dirent *entry = readdir(jvm)) {
      const std::string jar = std::string("/usr/lib/jvm/") + entry->d_name + "/lib/jrt-fs.jar";
      if (entry->d_name[0] != '.' && !testsupport::read_file(jar).empty()) {
        found.push_back(jar);
        break;
      }
    }
    closedir(jvm);
  }
  return found;
}

// Documents no one here made: the office documents of the forensics samples
// (LibreOffice writes an Office Open XML package's relationships first, so
// those are plain "zip") and a JDK jar written with data descriptors.
TEST(ZipCarve, RealDocumentsAreCutExactly)
{
  const std::vector<std::string> documents = real_documents();
  if (documents.empty())
    GTEST_SKIP() << "neither forensics-samples-files nor a JDK is installed";
  for (const std::string &path : documents) {
    const std::vector<uint8_t> archive = testsupport::read_file(path);
    const bool odt = path.size() > 4 && path.substr(path.size() - 4) == ".odt";
    expect_cut_exactly(archive, odt ? "odt" : "zip", path);
  }
}

TEST(ZipCarve, DataDescriptorsAreMatchedAgainstTheDataBeforeThem)
{
  // Deflated data of 4094 bytes puts the descriptor across the search's two
  // 4096-byte reads.
  for (size_t data_size : {2u, 300u, 4094u, 4095u, 9000u})
    expect_cut_exactly(streamed_archive(8, data_size, (uint32_t)data_size), "zip", std::to_string(data_size));
  expect_cut_exactly(streamed_archive(9, 1000, 1000), "zip", "deflate64");

  const std::vector<uint8_t> wrong = streamed_archive(8, 1000, 999);
  expect_rejected_at(followed_by_junk(wrong), 30 + 10 + 1000 + 16, "descriptor with another size");
  // A stored member is not searched: its data is read as the next record.
  expect_rejected_at(followed_by_junk(streamed_archive(0, 1000, 1000)), 30 + 10 + 4, "stored member");

  // Sizes both in the header and in a descriptor right after the data.
  std::vector<uint8_t> both = local_header(0x0008, 8, 700, "both.bin");
  append(both, random_bytes(700, 9));
  append(both, data_descriptor(700));
  append(both, central_header("both.bin"));
  append(both, end_record());
  expect_cut_exactly(both, "zip", "sizes in header and descriptor");
}

TEST(ZipCarve, DamagedOrShortArchivesAreRejectedAtTheFailingRecord)
{
  std::vector<uint8_t> archive = local_header(0, 0, 5000, "a.bin");
  append(archive, random_bytes(5000, 10));
  const size_t central = archive.size();
  append(archive, central_header("a.bin"));
  const size_t second_central = archive.size();
  append(archive, central_header("b.bin"));
  const size_t end = archive.size();
  append(archive, end_record("a comment that ends the archive"));
  expect_cut_exactly(archive, "zip", "whole");

  // The comment's last byte is the last byte of the disk.
  EXPECT_EQ(carve_file(archive, 512, zip_only).size, archive.size());

  std::vector<uint8_t> damaged = archive;
  damaged[second_central + 2] = 0x09;
  expect_rejected_at(followed_by_junk(damaged), second_central + 4, "damaged central directory header");
  damaged = archive;
  damaged[central + 29] = 0xFF;  // a name length running past the archive into the junk
  const carve_result carved = carve_file(followed_by_junk(damaged), 512, zip_only);
  EXPECT_EQ(carved.size, 0u);

  // Cut inside the end record, then inside its comment, by the disk's end.
  expect_rejected_at(std::vector<uint8_t>(archive.begin(), archive.begin() + end + 10), end + 4 + 18, "cut end record");
  expect_rejected_at(std::vector<uint8_t>(archive.begin(), archive.end() - 3), archive.size(), "cut comment");

  // No end record at all: the walk fails on the junk that follows.
  expect_rejected_at(followed_by_junk(std::vector<uint8_t>(archive.begin(), archive.begin() + end)), end + 4,
                     "no end record");
}

TEST(ZipCarve, Zip64EndRecordsAreWalked)
{
  std::vector<uint8_t> archive = local_header(0, 0, 64, "a");
  append(archive, random_bytes(64, 11));
  append(archive, central_header("a"));
  append(archive, zip64_end_record(44));
  std::vector<uint8_t> locator;
  put32(locator, 0x07064B50);
  locator.resize(20, 0);
  append(archive, locator);
  append(archive, end_record());
  expect_cut_exactly(archive, "zip", "zip64 end record");

  // Extensible data after the fixed fields is skipped.
  std::vector<uint8_t> extended(archive.begin(), archive.begin() + 30 + 1 + 64 + 46 + 1);
  append(extended, zip64_end_record(44 + 100));
  append(extended, random_bytes(100, 12));
  append(extended, end_record());
  expect_cut_exactly(extended, "zip", "zip64 end record with extensible data");
}

// Sizes read off the disk that point far away or backwards once taken as a
// signed 32-bit seek: the walk must end, rejecting the file.
TEST(ZipCarve, HugeSizesEndTheWalk)
{
  std::vector<uint8_t> zip64_extra;
  put16(zip64_extra, 1);
  put16(zip64_extra, 16);
  put64(zip64_extra, 0);
  put64(zip64_extra, 0xFFFFFFFFFFFFFFF0ULL);
  const std::vector<std::vector<uint8_t>> archives = {
      local_header(0, 0, 0xFFFFFFE2, ""),
      local_header(0, 0, 0x80000000, ""),
      local_header(0, 0, 0xFFFFFFFF, "", zip64_extra),
      concat(central_header("x"), zip64_end_record(0x80000000ULL)),
      concat(central_header("x"), zip64_end_record(0xFFFFFFFFFFFFFFFFULL)),
  };
  for (const std::vector<uint8_t> &archive : archives) {
    const carve_result carved = carve_file(concat(local_header(0, 0, 0, "first"), followed_by_junk(archive)), 512, zip_only);
    EXPECT_TRUE(carved.found);
    EXPECT_EQ(carved.size, 0u);
  }
}

// Random records and every cut of a real archive: whatever the walk answers,
// it stays inside the image.
TEST(ZipCarve, RandomAndTruncatedInputStaysInBounds)
{
  std::vector<uint8_t> archive = streamed_archive(8, 3000, 3000);
  for (size_t cut = 4; cut <= archive.size(); cut += 37) {
    const std::vector<uint8_t> image(archive.begin(), archive.begin() + cut);
    EXPECT_LE(carve_file(image, 512, zip_only).size, image.size());
  }
  const uint32_t signatures[] = {0x04034B50, 0x08074B50, 0x02014B50, 0x05054B50, 0x06064B50, 0x07064B50, 0x06054B50};
  for (uint32_t seed = 0; seed < 300; seed++) {
    std::vector<uint8_t> image = random_bytes(3000, 1000 + seed);
    const std::vector<uint8_t> choice = random_bytes(16, 5000 + seed);
    for (size_t i = 0; i < 8; i++) {
      const size_t at = i == 0 ? 0 : (size_t)choice[i] * 11;
      const uint32_t signature = i == 0 ? 0x04034B50 : signatures[choice[8 + i] % 7];
      for (int b = 0; b < 4; b++)
        image[at + b] = (uint8_t)(signature >> (8 * b));
    }
    EXPECT_LE(carve_file(image, 512, zip_only).size, image.size()) << seed;
  }
}

}  // namespace
