/*
 * Checks how archive formats are recognised and where the carver ends each file. Header tests hand
 * a few bytes to probe_header and compare extension, smallest size and time. Carving tests build
 * an archive by hand or with an installed tool, put other data behind it and compare the size that
 * carve_file returns with the known length. A result that is found but has size 0 means that the
 * header was accepted and no valid end followed. Tests that need a tool which is not installed run
 * what they can and then report themselves skipped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "base/crc32.h"
#include "carve/carve_run.h"
#include "carve/catalogue.h"
#include "carve/file_recovery.h"
#include "carve/signature.h"
#include "tests/carve/harness.h"
#include "tests/carve/le_writer.h"
#include "tests/support/test_support.h"

using namespace carvetest;
using testsupport::random_bytes;

namespace {

typedef std::vector<uint8_t> bytes;

const format_set archive_formats = {&format_rar, &format_7z,  &format_gz,  &format_bz2, &format_cab, &format_arj,
                                    &format_ace, &format_a,   &format_rpm, &format_cp_, &format_sit};

bytes text(const std::string &s) { return bytes(s.begin(), s.end()); }

// Bytes that hold no header of these formats at a block start.
bytes junk(size_t length, uint32_t seed = 7)
{
  bytes data = random_bytes(length, seed);
  for (size_t i = 0; i < length; i += 512)
    data[i] = 0xAA;
  return data;
}

// The junk behind the file makes a cut at the end of the data distinguishable from a correct one.
// The size must match to the byte at both block sizes: a 3000-byte archive has to come back as
// 3000, not rounded up to 3072 or 4096.
void expect_cut_exactly(const bytes &file, const char *extension, const std::string &what)
{
  for (uint32_t block_size : {512u, 4096u}) {
    const carve_result carved = carve_file(concat(file, junk(20000)), block_size, archive_formats);
    EXPECT_TRUE(carved.found) << what;
    EXPECT_EQ(carved.extension, extension) << what;
    EXPECT_EQ(carved.size, file.size()) << what << ", block " << block_size;
  }
}

// The file `name` that `commands` make in `dir` with `tool`; empty, and the
// tool named in `skipped`, when the tool is not installed.
bytes tool_made(const testsupport::TempDir &dir, const char *tool, const std::string &commands, const char *name,
                std::string *skipped)
{
  if (!testsupport::have_tool(tool)) {
    *skipped += std::string(" ") + tool;
    // An empty result also follows a command that failed, but that case has already recorded a
    // test failure. Callers therefore just pass over empty results, and only missing tools end up
    // in `skipped`.
    return {};
  }
  // EXPECT is needed in this helper: the ASSERT macros return without a value, which a function
  // returning bytes cannot do.
  EXPECT_EQ(testsupport::run("cd " + dir.path() + " && " + commands), 0) << commands;
  const bytes made = testsupport::read_file(dir.file(name));
  EXPECT_FALSE(made.empty()) << commands;
  return made;
}

// One ACE block: CRC, header size, then the header from its type byte on
// (type, flags, for flag bit 0 the data size, then `fill`), then the data.
bytes ace_block(uint8_t type, uint16_t flags, const bytes &fill, const bytes &data = {})
{
  bytes header = {type};
  put16(header, flags);
  // The data size is present only with flag bit 0, so a block given data without that bit would
  // not declare it, and a walk would look for the next block inside the data.
  if ((flags & 1) != 0)
    put32(header, (uint32_t)data.size());
  append(header, fill);
  bytes block;
  // The CRC covers the header from the type byte on, not the CRC and size fields before it. It
  // starts from 0xFFFFFFFF, is not inverted at the end, and only its low 16 bits are stored.
  put16(block, crc32_update(header.data(), header.size(), 0xFFFFFFFF) & 0xFFFF);
  put16(block, (uint32_t)header.size());
  append(block, header);
  append(block, data);
  return block;
}

// With 3 bytes of type and flags and 28 of text, the header size is 31 and the whole block 35
// bytes. The **ACE** mark lands at offset 7.
bytes ace_main_block() { return ace_block(0, 0, text("**ACE**\x14\x14 main header fields")); }

const bytes rar_end = {0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00};

// The result is `body` + 14 bytes long: 7 of signature, the junk, and 7 of end block. The tests
// rely on this, as with a body of 50 that gives 64 bytes.
bytes rar_archive(size_t body)
{
  bytes rar = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
  append(rar, junk(body, 3));
  append(rar, rar_end);
  return rar;
}

TEST(ArchiveHeaders, FieldsBeyondTheSignatureDecide)
{
  // Works on a copy, so the base headers stay intact for later rows. A patch past the end first
  // extends the header with zeros: patching the 12-byte gz at offset 16 gives 17 bytes, with 12 to
  // 15 zero.
  auto with = [](bytes head, size_t offset, const bytes &patch) {
    head.resize(std::max(head.size(), offset + patch.size()), 0);
    memcpy(head.data() + offset, patch.data(), patch.size());
    return head;
  };
  const bytes bz2 = text("BZh91AY&SY");
  // A gzip header over the deflate data of an empty file: one last block of
  // fixed codes holding only its end; the trailer's CRC and length are 0.
  const bytes gz = {0x1F, 0x8B, 0x08, 0x00, 0x78, 0x56, 0x34, 0x12, 0, 3, 0x03, 0x00};
  // Flag 0x08 announces a zero-terminated name straight after the 10-byte header. It is inserted
  // rather than patched in, so that the deflate data moves behind it instead of being overwritten.
  bytes named_gz = with(gz, 3, {0x08});
  named_gz.insert(named_gz.begin() + 10, {'a', '.', 't', 'x', 't', 0});
  bytes cab = text("MSCF");
  cab.resize(32, 0);
  // The cabinet size at offset 8 is 64. The version is stored minor first, 3 at offset 24 and 1 at
  // offset 25, which makes cabinet version 1.3.
  cab[8] = 0x40;
  cab[24] = 0x03;
  cab[25] = 0x01;
  // After the two magic bytes comes the little-endian header size, 0x22 or 34. Offset 5 holds the
  // archiver's version, 11, and offset 6 the version needed to extract, 1; the row that sets the
  // latter to 12 asks for more than the archiver itself. Offset 8 holds the flags, and the 2 at
  // offset 10 marks a main header.
  bytes arj = {0x60, 0xEA, 0x22, 0x00, 0x22, 0x0B, 0x01, 0x02, 0x10, 0x00, 0x02};
  arj.resize(40, 0);
  bytes ace = ace_main_block();
  // Most refused rows change one field of an accepted header, so that field alone explains the
  // refusal. Some sit right at a limit: bytes 0x28 0x0A are 0x0A28, or 2600, and one more is
  // refused. In the stored gzip block the length is 5 and its complement should be 0xFFFA, but is
  // 0. In the last 7z row offset and size are both 2^64 - 1; their sum wraps to 2^64 - 2, and
  // adding the 32-byte start header gives a harmless-looking 30.
  const struct {
    const char *what;
    bytes head;
    const char *extension;  // null: refused
    uint64_t min_filesize;
  } rows[] = {
      {"bz2 level 9", bz2, "bz2", 0},
      {"bz2 level 0", with(bz2, 3, text("0")), "bz2", 0},
      {"bz2 any byte from 0x30 up", with(bz2, 3, {0xFF}), "bz2", 0},
      {"bz2 below '0'", with(bz2, 3, {0x2F}), nullptr, 0},
      {"bz2 block magic", with(bz2, 9, text("X")), nullptr, 0},
      {"gz", gz, "gz", 22},
      {"gz with a name", named_gz, "gz", 22},
      {"gz reserved flag bit 5", with(gz, 3, {0x20}), nullptr, 0},
      {"gz packed best", with(gz, 8, {2}), "gz", 22},
      {"gz extra flags no packer writes", with(gz, 8, {1}), nullptr, 0},
      {"gz from an unknown system", with(gz, 9, {0xFF}), "gz", 22},
      {"gz from system 14", with(gz, 9, {14}), nullptr, 0},
      {"gz reserved block type", with(gz, 10, {0x07}), nullptr, 0},
      {"gz stored block whose length check fails", with(gz, 10, {0x01, 0x05, 0x00, 0x00, 0x00}), nullptr, 0},
      {"gz trailer CRC of other data", with(gz, 12, {0x01}), nullptr, 0},
      {"gz trailer length of other data", with(gz, 16, {0x01}), nullptr, 0},
      {"cab 1.3", cab, "cab", 0},
      {"cab 1.2", with(cab, 24, {0x02}), nullptr, 0},
      {"arj", arj, "arj", 0},
      {"arj garbled", with(arj, 8, {0x11}), nullptr, 0},
      {"arj needs a newer version", with(arj, 6, {0x0C}), nullptr, 0},
      {"arj not a main header", with(arj, 10, {0x01}), nullptr, 0},
      {"arj header of 2600", with(arj, 2, {0x28, 0x0A}), "arj", 0},
      {"arj header of 2601", with(arj, 2, {0x29, 0x0A}), nullptr, 0},
      {"ace", ace, "ace", 30},
      {"ace not a main block", with(ace, 4, {1}), nullptr, 0},
      {"ar", text("!<arch>\nlibfoo.o/       "), "a", 0},
      {"deb", text("!<arch>\ndebian-binary   "), "deb", 0},
      {"rpm", {0xED, 0xAB, 0xEE, 0xDB, 0x03, 0x00}, "rpm", 128},
      {"rpm lead 4", {0xED, 0xAB, 0xEE, 0xDB, 0x04, 0x00}, nullptr, 0},
      {"SZDD", {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A', 0x00}, "cp_", 0},
      {"SZDD other mode", {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'B', 0x00}, nullptr, 0},
      {"StuffIt", text("StuffIt (c)1997"), "sit", 0},
      {"rar", rar_archive(10), "rar", 70},
      {"7z", {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4}, "7z", 31},
      {"7z sizes whose sum wraps", with({'7', 'z', 0xBC, 0xAF, 0x27, 0x1C}, 12, bytes(16, 0xFF)), nullptr, 0},
  };
  for (const auto &row : rows) {
    const probe_result probed = probe_header(row.head, archive_formats);
    EXPECT_EQ(probed.found, row.extension != nullptr) << row.what;
    // A refused header has no extension or smallest size to compare.
    if (row.extension == nullptr)
      continue;
    EXPECT_EQ(probed.extension, row.extension) << row.what;
    EXPECT_EQ(probed.min_filesize, row.min_filesize) << row.what;
  }
  // The modification time is a signed 32-bit count of seconds.
  EXPECT_EQ(probe_header(gz, archive_formats).time, 0x12345678);
  // Read as unsigned, these bytes would give 4294967295, a time in the year 2106.
  EXPECT_EQ(probe_header(with(gz, 4, {0xFF, 0xFF, 0xFF, 0xFF}), archive_formats).time, -1);
}

// Archives whose end is known (a size field, a trailer or a block walk) are
// cut exactly; the others run to the next header.
TEST(ArchiveCarve, ToolMadeArchivesFollowedByOtherDataAreCutExactly)
{
  testsupport::TempDir dir;
  std::string lines;
  // The multiplier scrambles the order, and as 10007 is prime the 4000 numbers are all different.
  // The text still compresses, while the random noise.bin hardly does, so the archives hold both
  // kinds of data and stay far larger than the 1000 bytes cut off below.
  for (int i = 0; i < 4000; i++)
    lines += "line " + std::to_string(i * 7919 % 10007) + "\n";
  testsupport::write_file(dir.file("notes.txt"), lines);
  testsupport::write_file(dir.file("noise.bin"), random_bytes(50000, 4));
  const struct {
    const char *tool;
    const char *name;
    std::string commands;
    const char *extension;
  } rows[] = {
      {"/usr/bin/7zz", "t.7z", "/usr/bin/7zz a -bd -bso0 t.7z notes.txt noise.bin", "7z"},
      {"/usr/bin/gcab", "t.cab", "/usr/bin/gcab -c -z t.cab notes.txt noise.bin", "cab"},
      {"/usr/bin/arj", "t.arj", "/usr/bin/arj a t.arj notes.txt noise.bin > /dev/null", "arj"},
  };
  std::string skipped;
  for (const auto &row : rows) {
    const bytes archive = tool_made(dir, row.tool, row.commands, row.name, &skipped);
    if (archive.empty())
      continue;
    expect_cut_exactly(archive, row.extension, row.name);
  }

  // 7-Zip: a start header pointing past the carved data.
  if (testsupport::have_tool("/usr/bin/7zz")) {
    bytes truncated = testsupport::read_file(dir.file("t.7z"));
    // Removes between 489 and 1000 bytes and leaves a multiple of 512, so that the RAR archive
    // behind starts on a block boundary. A 60000-byte archive becomes 59392 bytes. The subtraction
    // needs an archive of more than 1000 bytes.
    truncated.resize((truncated.size() - 1000 + 511) / 512 * 512);
    const carve_result carved = carve_file(concat(truncated, rar_archive(100)), 512, archive_formats);
    EXPECT_TRUE(carved.found);
    EXPECT_EQ(carved.size, 0u);
  }
  // ARJ: without its end-of-archive header nothing ends it.
  if (testsupport::have_tool("/usr/bin/arj")) {
    // Uses the archive the loop above left in `dir`. Its last 4 bytes are the magic 0x60 0xEA and
    // a header size of zero, which together mark the end.
    const bytes archive = testsupport::read_file(dir.file("t.arj"));
    EXPECT_EQ(carve_file(concat(bytes(archive.begin(), archive.end() - 4), junk(5000)), 512, archive_formats).size, 0u);
  }
  // Comes last so that the rows whose tools are installed are checked first; a failure among them
  // still fails the test.
  if (!skipped.empty())
    GTEST_SKIP() << "rows skipped, fixture tools not installed:" << skipped;
}

// Compressed files and packages whose header gives no size: named, timed and
// run to the next header found at a block start.
TEST(ArchiveCarve, ToolMadeFilesWithoutSizeRunToTheNextHeader)
{
  testsupport::TempDir dir;
  testsupport::write_file(dir.file("notes.txt"), std::string(30000, 'n') + "end\n");
  testsupport::write_file(dir.file("debian-binary"), std::string("2.0\n"));
  // Has to follow the write, which would set a new modification time, and precede gzip, which
  // copies that time into its header. The gz row expects exactly this value.
  EXPECT_EQ(testsupport::run("touch -d @1300000000 " + dir.file("notes.txt")), 0);
  // dpkg-deb builds from a directory tree, so the control file must exist before its row runs.
  EXPECT_EQ(testsupport::run("mkdir -p " + dir.file("pkg/DEBIAN") + " && printf 'Package: carvetest\\nVersion: 1\\n"
                             "Architecture: all\\nMaintainer: none <none@example.org>\\nDescription: fixture\\n' > " +
                             dir.file("pkg/DEBIAN/control")),
            0);
  const struct {
    const char *tool;
    const char *name;
    std::string commands;
    const char *extension;
    int64_t time;
  } rows[] = {
      {"/usr/bin/gzip", "notes.txt.gz", "/usr/bin/gzip -k notes.txt", "gz", 1300000000},
      {"/usr/bin/bzip2", "notes.txt.bz2", "/usr/bin/bzip2 -k notes.txt", "bz2", 0},
      {"/usr/bin/ar", "lib.a", "/usr/bin/ar rc lib.a notes.txt", "a", 0},
      {"/usr/bin/dpkg-deb", "pkg.deb", "/usr/bin/dpkg-deb -Zxz --build pkg pkg.deb > /dev/null", "deb", 0},
      {"/usr/bin/mscompress", "notes.tx_", "cp notes.txt notes.tx && /usr/bin/mscompress notes.tx", "cp_", 0},
      {"/usr/bin/rpmbuild", "rpm.rpm",
       "printf 'Name: carvetest\\nVersion: 1\\nRelease: 1\\nSummary: fixture\\nLicense: none\\nBuildArch: noarch\\n"
       "%%description\\nfixture\\n%%files\\n' > t.spec && /usr/bin/rpmbuild --quiet --define \"_topdir $PWD/top\" -bb "
       "t.spec > /dev/null 2>&1 && cp top/RPMS/noarch/*.rpm rpm.rpm",
       "rpm", 0},
  };
  std::string skipped;
  for (const auto &row : rows) {
    const bytes file = tool_made(dir, row.tool, row.commands, row.name, &skipped);
    if (file.empty())
      continue;
    // Another archive starts four blocks after the file's last block.
    bytes image = file;
    // Rounds up to whole blocks and adds four: a 100-byte file gives (1 + 4) * 4096 = 20480 bytes.
    // The RAR archive then starts at a block start, where its header can be found.
    image.resize(((file.size() + 4095) / 4096 + 4) * 4096, 0xAA);
    append(image, rar_archive(100));
    const carve_result carved = carve_file(image, 4096, archive_formats);
    EXPECT_TRUE(carved.found) << row.name;
    EXPECT_EQ(carved.extension, row.extension) << row.name;
    // The 0xAA filler counts as part of the file, since nothing in these formats' headers tells
    // where the data stops.
    EXPECT_EQ(carved.size, image.size() - rar_archive(100).size()) << row.name;
    EXPECT_EQ(carved.time, row.time) << row.name;
  }
  if (!skipped.empty())
    GTEST_SKIP() << "rows skipped, fixture tools not installed:" << skipped;
}

// Three bytes of gzip magic are met by chance every few gigabytes of random
// data, and a gzip file has no end of its own: each would run on to the next
// header. Random data after a plausible header never decodes as deflate.
TEST(ArchiveCarve, GzipMagicInRandomDataStartsNoFile)
{
  bytes image = random_bytes(1 << 20, 17);
  for (size_t at = 0; at < image.size(); at += 4096) {
    // The last-but-one byte runs through 0, 2 and 4 from one header to the next, and the system
    // byte is 3. The header fields thus give no ground for refusal, and only the random bytes
    // behind them do.
    const bytes head = {0x1F, 0x8B, 0x08, 0x00, 0x78, 0x56, 0x34, 0x12, (uint8_t)(at / 4096 % 3 * 2), 3};
    std::copy(head.begin(), head.end(), image.begin() + at);
  }
  for (const carved_file &f : carve_all(image, 512, {&format_gz}))
    EXPECT_EQ(f.size, 0u) << "a file carved at " << f.start;
  EXPECT_FALSE(carve_file(image, 512, {&format_gz}).found);
}

TEST(ArchiveCarve, RarEndsAfterItsLastEndBlock)
{
  // The archive is 314 bytes up to its first end block and 421 with the second. Stopping at the
  // first match would give 314, so the search has to go on to the last.
  bytes twice = rar_archive(300);
  append(twice, junk(100, 9));
  append(twice, rar_end);
  expect_cut_exactly(rar_archive(300), "rar", "one end block");
  expect_cut_exactly(twice, "rar", "two end blocks");
  bytes no_end = rar_archive(300);
  // One byte less leaves 6 of the end block's 7 bytes, which must not count as an end.
  no_end.resize(no_end.size() - 1);
  EXPECT_EQ(carve_file(concat(no_end, junk(3000)), 512, archive_formats).size, 0u);
  // The end block is complete here, but 64 bytes fall short of the smallest RAR size of 70.
  EXPECT_EQ(carve_file(concat(rar_archive(50), junk(3000)), 512, archive_formats).size, 0u);  // 64 bytes
}

TEST(ArchiveCarve, ArjWithItsSizeKnownEndsThere)
{
  bytes arj = {0x60, 0xEA, 0x22, 0x00, 0x22, 0x0B, 0x01, 0x02, 0x40, 0x00, 0x02};
  arj.resize(20, 0);
  // The archive size goes at offset 20. The 24 bytes so far and 2976 of junk make up the 3000 it
  // states, and no end-of-archive header follows, so the cut can come only from this field.
  put32(arj, 3000);
  append(arj, junk(3000 - 24, 8));
  expect_cut_exactly(arj, "arj", "size field");
}

// The block walk keeps every block whose header CRC holds and whose data lies
// inside the carved bytes, and cuts the file after the last one.
TEST(ArchiveCarve, AceEndsAfterItsLastGoodBlock)
{
  const bytes main_block = ace_main_block();
  const bytes file_block = ace_block(1, 0x0001, text("file header: notes.txt"), junk(5000, 12));
  const bytes comment_block = ace_block(2, 0, text("more"));
  bytes archive = main_block;
  append(archive, file_block);
  append(archive, comment_block);
  expect_cut_exactly(archive, "ace", "three blocks");
  EXPECT_EQ(carve_file(archive, 512, archive_formats).size, archive.size());  // ends with the disk

  // 35 bytes of main block and 5033 of file block, 5068 in all. The file block has 4 bytes of CRC
  // and size, 29 of header and 5000 of data.
  const size_t first_two = main_block.size() + file_block.size();
  bytes damaged = archive;
  // Flips a bit in the high byte of the flags. Bit 0 stays set and the data size is unchanged, so
  // only the CRC shows the damage. The walk stops there and never reaches the intact third block.
  damaged[main_block.size() + 6] ^= 1;  // inside the file block's header
  EXPECT_EQ(carve_file(concat(damaged, junk(3000)), 512, archive_formats).size, main_block.size());
  // Each tail follows two good blocks and must add nothing to the size. Types 3 and 4 have a
  // correct CRC and are refused for their type alone; a header size of 2 cannot hold even the 3
  // bytes of type and flags.
  const struct {
    const char *what;
    bytes tail;
  } stops[] = {
      {"type 3", ace_block(3, 0, text("recovery"))},
      {"type 4", ace_block(4, 0, text("recovery"))},
      {"header size 2", {0x00, 0x00, 0x02, 0x00, 0x05, 0x00}},
      {"data past the carved bytes", ace_block(5, 0x0001, text("x"), junk(100000, 13))},
  };
  for (const auto &stop : stops) {
    bytes image = bytes(archive.begin(), archive.begin() + first_two);
    const bytes &tail = stop.tail;
    // Only the last tail is longer than 2000 bytes. Trimming it leaves a block that declares
    // 100000 bytes of data with fewer than 2000 present.
    append(image, bytes(tail.begin(), tail.begin() + std::min<size_t>(tail.size(), 2000)));
    EXPECT_EQ(carve_file(image, 512, archive_formats).size, first_two) << stop.what;
  }
  bytes bad_first = archive;
  // Damages the stored CRC of the main block. The header probe still accepts the file, but the
  // block walk keeps nothing, hence found with size 0.
  bad_first[0] ^= 1;
  const carve_result rejected = carve_file(concat(bad_first, junk(3000)), 512, archive_formats);
  EXPECT_TRUE(rejected.found);
  EXPECT_EQ(rejected.size, 0u);
}

TEST(ArchiveCarve, GzipRenameHookUsesTheStoredName)
{
  REQUIRE_TOOL("/usr/bin/gzip");
  testsupport::TempDir dir;
  testsupport::write_file(dir.file("notes.txt"), std::string("hello\n"));
  // gzip stores the input's name, notes.txt, in the header even though the output goes to a file
  // of another name. The hook needs that difference to have something to rename.
  ASSERT_EQ(testsupport::run("cd " + dir.path() + " && /usr/bin/gzip -c notes.txt > f0001234.gz"), 0);
  const bytes gz = testsupport::read_file(dir.file("f0001234.gz"));
  carve_run run;
  carve_run_init(&run);
  const format_descriptor *formats[] = {&format_gz};
  carve_run_set_formats(&run, formats, 1);
  carve_run_start(&run);
  bytes block = gz;
  block.resize(65536, 0);
  file_recovery current, fresh;
  // Local structs start with indeterminate fields, so both are zeroed before the reset.
  memset(&current, 0, sizeof(current));
  memset(&fresh, 0, sizeof(fresh));
  reset_file_recovery(&current);
  reset_file_recovery(&fresh);
  ASSERT_NE(probe_signatures(&run.index, block.data(), (unsigned int)block.size(), 0, &current, &fresh), nullptr);
  // Calling a null hook would crash the whole test program, so the test stops here instead.
  ASSERT_NE(fresh.rename_hook, nullptr);
  // The hook gets only a path, which is why the archive has to be on disk and not just in `block`.
  fresh.rename_hook(dir.file("f0001234.gz").c_str());
  carve_run_free(&run);
  struct stat st;
  EXPECT_EQ(stat(dir.file("f0001234_notes.txt.gz").c_str(), &st), 0);
  // The old name must be gone: the file is moved, not copied.
  EXPECT_NE(stat(dir.file("f0001234.gz").c_str(), &st), 0);
}

// Random blocks behind each signature, and every cut of a hand-built archive.
TEST(ArchiveCarve, RandomAndTruncatedInputStaysInBounds)
{
  const bytes heads[] = {
      rar_archive(0), {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C}, {0x1F, 0x8B, 0x08, 0x00}, text("BZh91AY&SY"),
      {'M', 'S', 'C', 'F', 0, 0, 0, 0}, {0x60, 0xEA}, ace_main_block(), text("!<arch>\n"),
  };
  for (uint32_t seed = 0; seed < 200; seed++) {
    for (const bytes &head : heads) {
      // The bytes behind each signature are random, so sizes and offsets read from there can point
      // far outside the 5000-byte image. The carved size must still not exceed it.
      bytes image = random_bytes(5000, 100 + seed);
      memcpy(image.data(), head.data(), std::min(head.size(), (size_t)64));
      EXPECT_LE(carve_file(image, 512, archive_formats).size, image.size());
    }
  }
  bytes ace = ace_main_block();
  append(ace, ace_block(1, 0x0001, text("file"), junk(3000, 14)));
  // The archive is 3050 bytes, 35 of main block and 3015 of file block. Steps of 61 give 50 cuts,
  // from 1 byte, inside the first CRC, to 2990, inside the file block's data.
  for (size_t cut = 1; cut < ace.size(); cut += 61)
    EXPECT_LE(carve_file(bytes(ace.begin(), ace.begin() + cut), 512, archive_formats).size, cut);
}

}  // namespace
