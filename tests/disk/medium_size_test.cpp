// Media too small to hold a sector, and media that shrink while open.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "disk/io/disk_desc.h"
#include "tests/disk/fs_test_disk.h"
#include "tests/support/test_support.h"

namespace {

typedef disk_desc *(*open_fn)(const char *path, const arch_ops *arch, int flags);
const struct {
  const char *name;
  open_fn open;
} kMethods[] = {{"file", file_test_availability}, {"device", file_test_availability_win32}};

}  // namespace

TEST(MediumSize, LessThanOneSectorIsRefusedLikeAnEmptyMedium)
{
  testsupport::TempDir dir;
  for (const auto &method : kMethods) {
    for (const size_t size : {0, 1, 511, 512}) {
      const std::string image = dir.file("m" + std::to_string(size) + ".img");
      testsupport::write_file(image, std::vector<uint8_t>(size, 0xAB));
      disk_desc *disk = method.open(image.c_str(), nullptr, 0);
      EXPECT_EQ(disk != nullptr, size >= 512) << method.name << " " << size;
      if (disk != nullptr)
        disk_desc_release(disk);
    }
  }
}

// A read that crosses the end of the medium is not an error; a read of
// bytes the medium held when it was opened, and lost since, is.
TEST(MediumSize, ReadsPastAShrunkenEndAreCounted)
{
  testsupport::TempDir dir;
  for (const auto &method : kMethods) {
    const std::string image = dir.file("shrinks.img");
    testsupport::write_file(image, testsupport::random_bytes(64 * 1024, 3));
    disk_desc *disk = method.open(image.c_str(), nullptr, 0);
    ASSERT_NE(disk, nullptr) << method.name;
    std::vector<uint8_t> buffer(8192);
    EXPECT_EQ(disk->pread(disk, buffer.data(), 8192, 60 * 1024), 4096) << method.name;
    EXPECT_EQ(disk->read_errors, 0u) << method.name;
    ASSERT_EQ(truncate(image.c_str(), 16 * 1024), 0);
    EXPECT_EQ(disk->pread(disk, buffer.data(), 4096, 0), 4096);
    EXPECT_EQ(disk->read_errors, 0u) << method.name;
    // Each sector lost is counted: eight of the first read, eight of the second.
    {
      DiskLog log(disk);
      disk->pread(disk, buffer.data(), 4096, 32 * 1024);
      disk->pread(disk, buffer.data(), 8192, 12 * 1024);
      // Whoever opened the disk hears of both reads, and of a write refused on a read-only medium.
      EXPECT_EQ(disk->pwrite(disk, buffer.data(), 512, 0), -1) << method.name;
      EXPECT_NE(log.text().find(",8,buffer,64("), std::string::npos) << method.name << log.text();
      EXPECT_NE(log.text().find(",16,buffer,24("), std::string::npos) << method.name << log.text();
      EXPECT_NE(log.text().find("write refused\n"), std::string::npos) << method.name << log.text();
    }
    EXPECT_EQ(disk->read_errors, 16u) << method.name;
    EXPECT_EQ(buffer[4096], 0) << "unread bytes are zeros";
    disk_desc_release(disk);
  }
}
