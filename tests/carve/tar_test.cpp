/*
 * Checks that a tar archive is carved as one file: headers of other formats inside its members
 * must not split it, and a header right after it must end it. One test carves an image built
 * around archives made by the system's tar, with a stub zip format as the rival. The others call
 * the header check through the index, and tar_continues directly, on hand-made blocks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "carve/carve_run.h"
#include "carve/catalogue.h"
#include "carve/file_recovery.h"
#include "carve/formats/formats.h"
#include "carve/signature.h"
#include "tests/carve/harness.h"
#include "tests/support/test_support.h"

namespace {

const unsigned char zip_magic[] = {'P', 'K', 0x03, 0x04};

// Accepts on the four magic bytes alone, so nothing in this stub holds back a zip header found
// inside an archive.
int zip_like_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *, file_recovery *fresh)
{
  reset_file_recovery(fresh);
  fresh->extension = "zip";
  return SIGNATURE_MATCH;
}

void register_zip_like(format_stats *stats) { register_signature(0, zip_magic, 4, zip_like_check, stats); }

const format_descriptor zip_like = {.extension = "zip", .description = "", .register_signatures = register_zip_like};

class Tar : public ::testing::Test {
protected:
  void SetUp() override
  {
    carve_run_init(&run);
    const format_descriptor *formats[] = {&format_tar, &zip_like};
    carve_run_set_formats(&run, formats, 2);
    // Entries follow the format list: stats[0] is tar, stats[1] is zip.
    stats = carve_run_start(&run);
  }
  void TearDown() override { carve_run_free(&run); }
  carve_run run;
  format_stats *stats = nullptr;
};

TEST_F(Tar, ArchiveFromTarIsCarvedToItsExactLength)
{
  REQUIRE_TOOL("/usr/bin/tar");
  testsupport::TempDir dir;
  // The first member starts with another format's header; it must not end the archive.
  std::vector<unsigned char> first = testsupport::random_bytes(1500, 1);
  // A tar header fills 512 bytes, so this member's data, and with it the zip magic, begins exactly
  // on a 512-byte block border, where a new file could start.
  memcpy(first.data(), zip_magic, 4);
  testsupport::write_file(dir.file("first.bin"), first);
  // The odd 77 bytes keep the member from ending on a 512-byte border, so the archive holds
  // padding as well.
  testsupport::write_file(dir.file("large.bin"), testsupport::random_bytes(1200 * 1024 + 77, 2));
  testsupport::write_file(dir.file("notes.txt"), std::string("three members\n"));

  // The two variants differ in the bytes after "ustar", so both signatures that register_tar files
  // are exercised.
  for (const char *format : {"gnu", "ustar"}) {
    const std::string archive = dir.file(std::string("a-") + format + ".tar");
    ASSERT_EQ(testsupport::run("cd " + dir.path() + " && /usr/bin/tar --format=" + format + " -cf " + archive +
                               " first.bin large.bin notes.txt"),
              0);
    const std::vector<unsigned char> tar = testsupport::read_file(archive);
    ASSERT_GT(tar.size(), 1200u * 1024);

    // 0x10000 is 128 blocks of 512 bytes, so the archive starts on a block border.
    std::vector<unsigned char> image = testsupport::random_bytes(0x10000, 3);
    image.insert(image.end(), tar.begin(), tar.end());
    std::vector<unsigned char> after = testsupport::random_bytes(0x8000, 4);
    memcpy(after.data(), zip_magic, 4);
    image.insert(image.end(), after.begin(), after.end());

    const std::vector<carvetest::carved_file> carved = carvetest::carve_all(image, 512, {&format_tar, &zip_like});
    // Two files and not three: the zip magic in first.bin starts nothing, while the one after the
    // archive does. The tar's size includes the zero blocks at its end.
    ASSERT_EQ(carved.size(), 2u) << format;
    EXPECT_EQ(carved[0].start, 0x10000u);
    EXPECT_EQ(carved[0].size, tar.size()) << format;
    EXPECT_EQ(carved[0].extension, "tar");
    EXPECT_EQ(carved[1].start, 0x10000u + tar.size());
    EXPECT_EQ(carved[1].extension, "zip");
  }
}

TEST_F(Tar, HeaderCheckRefusesInsideAnArchive)
{
  std::vector<unsigned char> block(65536, 0);
  // Seven characters and the closing zero make up the 8 bytes of the GNU magic.
  memcpy(block.data() + 257, "ustar  ", 8);
  file_recovery current, fresh;
  reset_file_recovery(&current);
  reset_file_recovery(&fresh);
  EXPECT_EQ(probe_signatures(&run.index, block.data(), 65536, 0, &current, &fresh), &stats[0]);
  EXPECT_STREQ(fresh.extension, "tar");
  EXPECT_EQ(fresh.block_check, nullptr);
  EXPECT_EQ(fresh.final_check, nullptr);

  // Marks the open file as a tar. The block is unchanged, so the null result comes from the check
  // refusing and not from a failed match.
  current.stats = &stats[0];
  EXPECT_EQ(probe_signatures(&run.index, block.data(), 65536, 0, &current, &fresh), nullptr);

  memcpy(block.data() + 257, "ustaR", 5);
  // Cleared so that the refusal for an open tar cannot explain the null: the key byte 'u' still
  // matches, but the fifth byte does not.
  current.stats = nullptr;
  EXPECT_EQ(probe_signatures(&run.index, block.data(), 65536, 0, &current, &fresh), nullptr);
}

TEST(TarContinuation, LooksAtTheLast512BytesOfThePreviousBlock)
{
  std::vector<unsigned char> previous(4096, 0);
  EXPECT_FALSE(tar_continues(nullptr, previous.data(), 4096));
  // 3584 is 4096 - 512, so the magic lies in the last 512 bytes.
  memcpy(previous.data() + 3584 + 257, "ustar", 6);
  EXPECT_TRUE(tar_continues(nullptr, previous.data(), 4096));
  EXPECT_FALSE(tar_continues(nullptr, previous.data() + 3584, 256));  // too short to hold a header
  memcpy(previous.data() + 257, "ustar  ", 8);
  // With length 512 the first 512 bytes are also the last, so the GNU magic just written there is
  // the one found.
  EXPECT_TRUE(tar_continues(nullptr, previous.data(), 512));
}

}  // namespace
