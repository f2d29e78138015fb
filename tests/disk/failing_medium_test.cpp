// A medium whose sectors fail as a failing disk's do: large reads are read
// again sector by sector, so only the sectors that really fail are lost.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disk/io/disk_desc.h"
#include "disk/io/disk_read_cache.h"
#include "disk/io/image_create.h"
#include "tests/support/test_support.h"

namespace {

typedef disk_desc *(*open_fn)(const char *path, const arch_ops *arch, int flags);
const struct {
  const char *name;
  open_fn open;
  bool cached;
} kMethods[] = {{"file", file_test_availability, false},
                {"device", file_test_availability_win32, false},
                {"cached device", file_test_availability_win32, true}};

// The source with the sectors of `bad` ("FIRST+COUNT") zeroed.
std::vector<uint8_t> zeroed(std::vector<uint8_t> bytes, const std::vector<std::pair<uint64_t, uint64_t>> &bad)
{
  for (const auto &range : bad)
    memset(bytes.data() + range.first * 512, 0, range.second * 512);
  return bytes;
}

uint64_t last_errors;
std::string last_text;
int remember_report(const char *text, uint64_t errors, int, uint64_t, uint64_t, void *)
{
  if (text != nullptr)
    last_text = text;
  last_errors = errors;
  return 0;
}

}  // namespace

TEST(FailingMedium, OnlyTheSectorsThatFailAreZeroedAndCounted)
{
  testsupport::TempDir dir;
  const std::string image = dir.file("source.img");
  const std::vector<uint8_t> source = testsupport::random_bytes(1 << 20, 11);
  testsupport::write_file(image, source);
  testsupport::FailingDisk failing(image, {"100+1", "300+8"});
  REQUIRE_SERVED(failing);
  const std::vector<uint8_t> expected = zeroed(source, {{100, 1}, {300, 8}});

  const struct {
    unsigned int count;
    uint64_t offset;
    int result;      // bytes before the first failed sector
    uint64_t failures; // failed sector reads
  } reads[] = {
      {128 * 1024, 0, 100 * 512, 1},       // one bad sector inside a large read
      {128 * 1024, 256 * 512, 44 * 512, 8}, // a band of eight
      {512, 100 * 512, -1, 1},              // the bad sector alone
      {1000, 99 * 512 + 12, 500, 1},        // unaligned, through the bounce buffer
      {64 * 1024, 512 * 512, 64 * 1024, 0}, // clean
  };
  for (const auto &method : kMethods) {
    disk_desc *disk = method.open(failing.path().c_str(), nullptr, 0);
    ASSERT_NE(disk, nullptr) << method.name;
    if (method.cached)
      disk = disk_read_cache_new(disk, DISK_READAHEAD_32K);
    for (const auto &r : reads) {
      std::vector<uint8_t> buffer(r.count, 0xAA);
      const uint64_t before = disk->read_failures;
      const int result = disk->pread(disk, buffer.data(), r.count, r.offset);
      const std::string at = std::string(method.name) + " at " + std::to_string(r.offset);
      // The device method answers a read that gave nothing with 0, the file
      // method and the cache with -1.
      const bool minus_one = method.open == file_test_availability || method.cached;
      EXPECT_EQ(result, r.result >= 0 || minus_one ? r.result : 0) << at;
      // Through the cache a sector may be served from an entry read before.
      if (!method.cached) {
        EXPECT_EQ(disk->read_failures - before, r.failures) << at;
      }
      EXPECT_TRUE(memcmp(buffer.data(), expected.data() + r.offset, r.count) == 0) << at;
    }
    // Sector 100 failed in three reads and counts once; read again, every
    // bad sector fails again but none is a new unreadable sector.
    const uint64_t sectors = disk->read_errors;
    const uint64_t failures = disk->read_failures;
    std::vector<uint8_t> again(1 << 20);
    disk->pread(disk, again.data(), (unsigned int)again.size(), 0);
    EXPECT_EQ(disk->read_errors, sectors) << method.name;
    EXPECT_TRUE(again == expected) << method.name;
    if (!method.cached) {
      EXPECT_EQ(sectors, 9u) << method.name;
      EXPECT_EQ(disk->read_failures - failures, 9u) << method.name;
    }
    disk_desc_release(disk);
  }
}

// An image of a disk with one unreadable sector every 10 MiB differs from
// the source in those sectors only, and says that read errors occurred.
TEST(FailingMedium, ImageCreationLosesOnlyTheUnreadableSectors)
{
  testsupport::TempDir dir;
  const std::string image = dir.file("source.img");
  const std::vector<uint8_t> source = testsupport::random_bytes(25 << 20, 5);
  testsupport::write_file(image, source);
  const uint64_t every = (10 << 20) / 512;
  testsupport::FailingDisk failing(image, {std::to_string(every - 3) + "+1", std::to_string(2 * every + 7) + "+1"});
  REQUIRE_SERVED(failing);

  disk_desc *disk = file_test_availability_win32(failing.path().c_str(), nullptr, DISK_READAHEAD_32K);
  ASSERT_NE(disk, nullptr);
  part_desc part = {};
  part.part_size = source.size();
  EXPECT_EQ(disk_image_create(disk, &part, dir.file("copy.dqd").c_str(), remember_report, nullptr, nullptr), 0);
  EXPECT_EQ(disk->read_errors, 2u);
  disk_desc_release(disk);
  EXPECT_EQ(last_text, "Image created successfully,\nbut read errors have occured.");
  EXPECT_EQ(last_errors, 2u);
  EXPECT_TRUE(testsupport::read_file(dir.file("copy.dqd")) == zeroed(source, {{every - 3, 1}, {2 * every + 7, 1}}));
}
