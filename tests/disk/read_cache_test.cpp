#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "disk/io/disk_desc.h"
#include "disk/io/disk_read_cache.h"
#include "disk/io/lists.h"
#include "tests/support/test_support.h"

namespace {

// A medium that counts its raw reads. A read reaching a bad sector fails
// there as a device does: one that stops returns the bytes before it, one
// that retries reads every other sector of the request as well and zeroes
// the bad ones. A read starting on a bad sector fails, and one that stops
// leaves the buffer untouched then, as some drivers do. Each failed sector
// read counts in read_failures, each bad sector once in read_errors.
struct CountingMedium {
  std::vector<uint8_t> bytes;
  std::set<uint64_t> bad_sectors;
  std::set<uint64_t> failed_sectors;
  bool retries = false;
  std::vector<std::pair<unsigned int, uint64_t>> reads;
  int writes = 0;
  int cleaned = 0;
};
CountingMedium medium;

int counting_pread(disk_desc *disk, void *buffer, unsigned int count, uint64_t offset)
{
  medium.reads.push_back({count, offset});
  std::vector<uint8_t> out(count, 0);
  unsigned int n = 0;
  int first_failed = -1;
  for (; n < count && offset + n < medium.bytes.size(); n++) {
    const uint64_t sector = (offset + n) / 512;
    if (medium.bad_sectors.count(sector) == 0) {
      out[n] = medium.bytes[offset + n];
      continue;
    }
    if ((offset + n) % 512 == 0 || n == 0) {
      disk->read_failures++;
      disk->read_errors += medium.failed_sectors.insert(sector).second ? 1 : 0;
    }
    if (first_failed < 0)
      first_failed = (int)n;
    if (!medium.retries)
      break;
  }
  if (first_failed < 0)
    first_failed = (int)n;
  if (first_failed == 0 && !medium.retries)
    return -1;
  memcpy(buffer, out.data(), count);
  return first_failed == 0 ? -1 : first_failed;
}

int counting_pwrite(disk_desc *, const void *, unsigned int count, uint64_t)
{
  medium.writes++;
  return (int)count;
}

const char *no_text(disk_desc *)
{
  return "";
}

void count_clean(disk_desc *)
{
  medium.cleaned++;
}

disk_desc *cached_medium(size_t size, int flags, bool retries = false)
{
  medium = CountingMedium();
  medium.retries = retries;
  medium.bytes = testsupport::random_bytes(size, 7);
  disk_desc *disk = static_cast<disk_desc *>(checked_malloc(sizeof(disk_desc)));
  disk->device = strdup("counting");
  disk->sector_size = 512;
  disk->real_size = disk->disk_size = size;
  disk->pread = counting_pread;
  disk->pwrite = counting_pwrite;
  disk->description = disk->description_short = no_text;
  disk->clean = count_clean;
  if (retries)
    disk->access_mode = DISK_SECTOR_RETRY;
  return disk_read_cache_new(disk, flags);
}

// Releasing the wrapper releases the disk it owns, once.
struct CacheGuard {
  disk_desc *disk;
  ~CacheGuard()
  {
    disk_desc_release(disk);
    EXPECT_EQ(medium.cleaned, 1);
  }
};

std::vector<uint8_t> read_at(disk_desc *disk, unsigned int count, uint64_t offset, int *result)
{
  std::vector<uint8_t> out(count, 0xAA);
  *result = disk->pread(disk, out.data(), count, offset);
  return out;
}

bool same_as_medium(const std::vector<uint8_t> &got, uint64_t offset)
{
  return memcmp(got.data(), medium.bytes.data() + offset, got.size()) == 0;
}

}  // namespace

TEST(ReadCache, SmallReadsReachTheDeviceAsOneLargeRead)
{
  CacheGuard cache{cached_medium(1 << 20, DISK_READAHEAD_32K)};
  int res = 0;
  EXPECT_TRUE(same_as_medium(read_at(cache.disk, 512, 0, &res), 0));
  EXPECT_EQ(res, 512);
  EXPECT_TRUE(same_as_medium(read_at(cache.disk, 512, 512, &res), 512));
  ASSERT_EQ(medium.reads.size(), 1u);
  EXPECT_EQ(medium.reads[0], std::make_pair(32768u, (uint64_t)0));

  // A read running past the entry's end is completed from the device.
  const auto spanning = read_at(cache.disk, 1024, 32768 - 512, &res);
  EXPECT_EQ(res, 1024);
  EXPECT_TRUE(same_as_medium(spanning, 32768 - 512));
  ASSERT_EQ(medium.reads.size(), 2u);
  EXPECT_EQ(medium.reads[1], std::make_pair(32768u, (uint64_t)32768));

  // Within 32 KiB of the end, nothing is widened.
  read_at(cache.disk, 512, (1 << 20) - 4096, &res);
  EXPECT_EQ(medium.reads.back(), std::make_pair(512u, (uint64_t)(1 << 20) - 4096));

  // A write invalidates what it touches: the next read reaches the device.
  const uint8_t patch[16] = {};
  EXPECT_EQ(cache.disk->pwrite(cache.disk, patch, sizeof(patch), 100), 16);
  EXPECT_EQ(medium.writes, 1);
  EXPECT_EQ(cache.disk->write_used, 1);
  const size_t before = medium.reads.size();
  read_at(cache.disk, 512, 0, &res);
  EXPECT_EQ(medium.reads.size(), before + 1);
  read_at(cache.disk, 512, 40000, &res);  // the entry at 32 KiB was not touched
  EXPECT_EQ(medium.reads.size(), before + 1);
}

TEST(ReadCache, FirstShortReadIsRetriedSectorBySector)
{
  CacheGuard cache{cached_medium(1 << 20, DISK_READAHEAD_32K)};
  medium.bad_sectors = {2};
  int res = 0;
  const auto got = read_at(cache.disk, 4096, 0, &res);
  EXPECT_EQ(res, 1024);
  // Only the bad sector is lost: the ones after it are read too, one by one.
  EXPECT_TRUE(memcmp(got.data(), medium.bytes.data(), 1024) == 0);
  EXPECT_EQ(std::vector<uint8_t>(got.begin() + 1024, got.begin() + 1536), std::vector<uint8_t>(512, 0));
  EXPECT_TRUE(memcmp(got.data() + 1536, medium.bytes.data() + 1536, 4096 - 1536) == 0);
  std::vector<std::pair<unsigned int, uint64_t>> expected = {{32768, 0}};
  for (uint64_t sector = 3; sector < 8; sector++)
    expected.push_back({512, sector * 512});
  EXPECT_EQ(medium.reads, expected);
}

TEST(ReadCache, AfterAShortReadNothingIsWidenedUntilAReadSucceeds)
{
  CacheGuard cache{cached_medium(1 << 20, DISK_READAHEAD_32K)};
  medium.bad_sectors = {100};
  int res = 0;
  read_at(cache.disk, 512, 100 * 512, &res);
  EXPECT_EQ(res, -1);
  read_at(cache.disk, 512, 200 * 512, &res);
  EXPECT_EQ(medium.reads.back(), std::make_pair(512u, (uint64_t)200 * 512));
  read_at(cache.disk, 512, 300 * 512, &res);
  EXPECT_EQ(medium.reads.back(), std::make_pair(32768u, (uint64_t)300 * 512));
}

TEST(ReadCache, AFailedReadNeverServesAnotherBlocksBytes)
{
  CacheGuard cache{cached_medium(1 << 20, 0)};
  int res = 0;
  // Fill the whole ring so the next miss reuses the buffer that holds offset 0.
  for (uint64_t i = 0; i < READ_CACHE_ENTRIES; i++)
    read_at(cache.disk, 512, i * 512, &res);
  medium.bad_sectors = {1000};
  const auto got = read_at(cache.disk, 512, 1000 * 512, &res);
  EXPECT_EQ(res, -1);
  EXPECT_EQ(got, std::vector<uint8_t>(512, 0));
}

// A block read ahead that holds a failed sector: the reads after it in the
// block are answered with their bytes, not as failed, and only the failed
// sector's bytes are an error, whether the disk retried its sectors or
// stopped at the failure. The sector is read from the disk and counted once.
TEST(ReadCache, AFailedSectorSpoilsNoneOfTheBytesAroundIt)
{
  const struct {
    unsigned int count;
    uint64_t offset;
    int result;
  } reads[] = {
      {512, 512, 512},      // before it
      {512, 1024, -1},      // the failed sector
      {100, 1000, 24},      // running into it
      {512, 1536, 512},     // right after it
      {512, 8192, 512},     // further on in the block
      {2048, 512, 512},     // across it
      {40000, 0, 1024},     // across it and past the block
  };
  for (bool retries : {false, true}) {
    for (const auto &r : reads) {
      SCOPED_TRACE(std::string(retries ? "retrying" : "stopping") + " disk, " + std::to_string(r.count) + " at " +
                   std::to_string(r.offset));
      CacheGuard cache{cached_medium(1 << 20, DISK_READAHEAD_32K, retries)};
      medium.bad_sectors = {2};
      int res = 0;
      read_at(cache.disk, 512, 0, &res);  // reads the 32 KiB block from 0
      ASSERT_EQ(res, 512);
      const auto got = read_at(cache.disk, r.count, r.offset, &res);
      EXPECT_EQ(res, r.result);
      std::vector<uint8_t> expected(medium.bytes.begin() + r.offset, medium.bytes.begin() + r.offset + r.count);
      for (uint64_t at = 1024; at < 1536; at++)
        if (at >= r.offset && at < r.offset + r.count)
          expected[at - r.offset] = 0;
      EXPECT_TRUE(got == expected);
      EXPECT_EQ(cache.disk->read_errors, 1u);
      EXPECT_EQ(cache.disk->read_failures, 1u);
    }
  }
}
