#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "base/alloc.h"
#include "disk/disk_desc.h"
#include "disk/disk_read_cache.h"
#include "disk/lists.h"
#include "tests/support/test_support.h"

namespace {

// A medium that counts its raw reads. A read reaching a bad sector returns
// the bytes before it; one starting on a bad sector fails without touching
// the buffer, as some drivers do.
struct CountingMedium {
  std::vector<uint8_t> bytes;
  std::set<uint64_t> bad_sectors;
  std::vector<std::pair<unsigned int, uint64_t>> reads;
  int writes = 0;
};
CountingMedium medium;

int counting_pread(disk_desc *, void *buffer, unsigned int count, uint64_t offset)
{
  medium.reads.push_back({count, offset});
  unsigned int n = 0;
  while (n < count && offset + n < medium.bytes.size() && medium.bad_sectors.count((offset + n) / 512) == 0)
    n++;
  if (n == 0)
    return -1;
  memcpy(buffer, medium.bytes.data() + offset, n);
  memset(static_cast<uint8_t *>(buffer) + n, 0, count - n);
  return (int)n;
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

disk_desc *cached_medium(size_t size, int flags)
{
  medium = CountingMedium();
  medium.bytes = testsupport::random_bytes(size, 7);
  disk_desc *disk = static_cast<disk_desc *>(checked_malloc(sizeof(disk_desc)));
  disk->device = strdup("counting");
  disk->sector_size = 512;
  disk->real_size = disk->disk_size = size;
  disk->pread = counting_pread;
  disk->pwrite = counting_pwrite;
  disk->description = disk->description_short = no_text;
  return disk_read_cache_new(disk, flags);
}

struct CacheGuard {
  disk_desc *disk;
  ~CacheGuard() { disk_desc_release(disk); }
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
  // Only the bad sector is lost: the ones after it are read too.
  EXPECT_TRUE(memcmp(got.data(), medium.bytes.data(), 1024) == 0);
  EXPECT_EQ(std::vector<uint8_t>(got.begin() + 1024, got.begin() + 1536), std::vector<uint8_t>(512, 0));
  EXPECT_TRUE(memcmp(got.data() + 1536, medium.bytes.data() + 1536, 4096 - 1536) == 0);
  std::vector<std::pair<unsigned int, uint64_t>> expected = {{32768, 0}};
  for (uint64_t sector = 0; sector < 8; sector++)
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
