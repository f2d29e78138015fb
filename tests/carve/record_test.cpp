/*
 * Checks that a carving record can be reset and copied without losing its place in the list, and
 * that a carved file is renamed after a name found in its own data. The record test fills a
 * record, copies it, then resets the original, in that order. The rename test works on real files
 * in a temporary folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "carve/catalogue.h"
#include "carve/file_recovery.h"
#include "tests/support/test_support.h"

namespace {

bool exists(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

TEST(CarvingRecord, ResetKeepsTheHeaderExtentAndCopyOwnsItsLocation)
{
  format_stats stats = {0, 0, &format_jpg};
  disk_extent extent = {};
  file_recovery rec;
  reset_file_recovery(&rec);
  rec.stats = &stats;
  rec.file_size = 100;
  rec.header_extent = &extent;
  rec.location.data = 1;
  rec.location.start = 4096;
  rec.extension = "jpg";
  rec.final_check = final_check_size;

  file_recovery copy;
  copy_file_recovery(&copy, &rec);
  // The list head inside a record links to itself when the list is empty, so a plain byte copy
  // would leave this pointer aimed into `rec`.
  EXPECT_EQ(copy.location.next, &copy.location);
  EXPECT_EQ(copy.location.start, 4096u);
  EXPECT_EQ(copy.stats, &stats);

  reset_file_recovery(&rec);
  EXPECT_EQ(rec.stats, nullptr);
  EXPECT_EQ(rec.file_size, 0u);
  EXPECT_EQ(rec.location.start, 0u);
  EXPECT_EQ(rec.extension, nullptr);
  EXPECT_EQ(rec.final_check, nullptr);
  EXPECT_EQ(rec.header_extent, &extent);
  EXPECT_EQ(rec.location.data, 1u);
}

// A name ends at its first NUL or at `length`. Slashes become underscores, so "../up/name" gives
// f1_.._up_name.doc and cannot leave the folder. The UTF-16 case is little-endian and expects no
// extension.
TEST(CarvingRecord, EmbeddedNamesRenameWithinTheFolder)
{
  testsupport::TempDir dir;
  struct Case {
    const char *data;
    unsigned int length, pos;
    bool utf16;
    const char *expected;
  } cases[] = {
      {"../up/name\0tail", 15, 0, false, "f1_.._up_name.doc"},
      {"xxreport", 8, 2, false, "f1_report.doc"},
      {"a\0b\0c\0\0\0", 8, 0, true, "f1_abc"},
  };
  for (const Case &c : cases) {
    // Written anew for each case, since the rename takes f1.doc away.
    testsupport::write_file(dir.file("f1.doc"), std::string("content"));
    const unsigned char *data = (const unsigned char *)c.data;
    if (c.utf16)
      rename_from_embedded_name_utf16(dir.file("f1.doc").c_str(), data, c.length, c.pos, 0);
    else
      rename_from_embedded_name(dir.file("f1.doc").c_str(), data, c.length, c.pos);
    EXPECT_TRUE(exists(dir.file(c.expected))) << c.expected;
    remove(dir.file(c.expected).c_str());
  }
  // Nothing happens when the name would start past the data.
  testsupport::write_file(dir.file("f1.doc"), std::string("content"));
  rename_from_embedded_name(dir.file("f1.doc").c_str(), (const unsigned char *)"abc", 3, 3);
  EXPECT_TRUE(exists(dir.file("f1.doc")));
}

}  // namespace
