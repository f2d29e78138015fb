/*
 * Checks disk_image_create against a 1 MiB source held in memory, looking at the bytes written,
 * the result, the reports and the busy signals. Building a Fixture refills the source and clears
 * the fault offset and the recorder, so a test sets its own fault or answer after that and before
 * copy(). The callbacks then log into the shared recorder, which the test reads back. The last
 * test copies from a real disk image instead and compares with dd.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "disk/io/disk_desc.h"
#include "disk/io/disk_read_cache.h"
#include "disk/io/image_create.h"
#include "disk/io/lists.h"
#include "disk/tables/part_desc.h"
#include "tests/support/test_support.h"

using testsupport::TempDir;

namespace {

struct Call {
  std::string text;  // empty for a progress call
  uint64_t errors;
  int code;
  uint64_t done;
  uint64_t total;
};

struct Recorder {
  std::vector<Call> calls;
  std::vector<int> busy;
  // Returned for the first report if it is a progress call; 1 asks the copy to stop.
  int answer_on_first = 0;
};
Recorder recorder;

// Reports reach the global recorder because copy() passes a null user pointer. The size is tested
// after the push, so 1 means this is the first call; an empty partition's first call already
// carries the final text and gets 0.
int record_report(const char *text, uint64_t errors, int code, uint64_t done, uint64_t total, void *)
{
  recorder.calls.push_back({text != nullptr ? text : "", errors, code, done, total});
  return recorder.calls.size() == 1 && text == nullptr ? recorder.answer_on_first : 0;
}

void record_busy(void *user, int on)
{
  static_cast<Recorder *>(user)->busy.push_back(on);
}
const read_gate recording = {record_busy, &recorder};

std::vector<uint8_t> source;
// UINT64_MAX means no fault: no request made here reaches that offset.
uint64_t bad_offset = UINT64_MAX;

// Fails the whole request that covers the bad offset, as a device does, and
// leaves what it did not read in the buffer as it was.
int source_pread(disk_desc *, void *buffer, unsigned int count, uint64_t offset)
{
  // Testing the order first keeps the subtraction from wrapping. With the bad byte at 200000, a
  // 131072-byte request at 131072 fails since 68928 < 131072, while one at 0 passes since 200000
  // lies beyond it.
  if (bad_offset >= offset && bad_offset - offset < count)
    return -1;
  const uint64_t n = offset >= source.size() ? 0 : std::min<uint64_t>(count, source.size() - offset);
  memcpy(buffer, source.data() + offset, n);
  return (int)n;
}

struct Fixture {
  disk_desc disk = {};
  part_desc part = {};
  Fixture(uint64_t offset, uint64_t size)
  {
    source = testsupport::random_bytes(1 << 20, 3);
    bad_offset = UINT64_MAX;
    recorder = Recorder();
    disk.sector_size = 512;
    disk.pread = source_pread;
    part.part_offset = offset;
    part.part_size = size;
  }
  int copy(const std::string &path)
  {
    return disk_image_create(&disk, &part, path.c_str(), record_report, &recording, nullptr);
  }
};

}  // namespace

TEST(ImageCreate, CopiesInBlocksAndReportsEachStep)
{
  TempDir dir;
  Fixture f(4096, 300 * 1024);
  testsupport::write_file(dir.file("a.dqd"), std::vector<uint8_t>(1 << 20, 0x55));  // longer, replaced whole
  EXPECT_EQ(f.copy(dir.file("a.dqd")), 0);
  EXPECT_EQ(testsupport::read_file(dir.file("a.dqd")),
            std::vector<uint8_t>(source.begin() + 4096, source.begin() + 4096 + 300 * 1024));
  ASSERT_EQ(recorder.calls.size(), 4u);
  // The done count advances by whole 128 KiB blocks, so its last value passes the total: 300 KiB
  // is two full blocks and 44 KiB, reported as 393216 of 307200.
  const uint64_t done[] = {131072, 262144, 393216};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(recorder.calls[i].text, "");
    EXPECT_EQ(recorder.calls[i].done, done[i]);
    EXPECT_EQ(recorder.calls[i].total, 307200u);
  }
  EXPECT_EQ(recorder.calls[3].text, "Image created successfully.");
  // One on/off pair for each of the three blocks; the final text adds none.
  EXPECT_EQ(recorder.busy, std::vector<int>({1, 0, 1, 0, 1, 0}));
}

TEST(ImageCreate, EndingsAndTheirTexts)
{
  struct Case {
    const char *name;
    uint64_t size;
    uint64_t bad;
    int answer_on_first;
    bool missing_folder;
    int result;
    size_t file_size;
    const char *final_text;
    int final_code;
  };
  // A stop still returns 0 and keeps the one block already copied, so the return value alone does
  // not tell it from a full copy; the final text and code 1 do.
  const Case cases[] = {
      {"empty", 0, UINT64_MAX, 0, false, 0, 0, "Image created successfully.", 0},
      {"stopped", 300 * 1024, UINT64_MAX, 1, false, 0, 128 * 1024, "Incomplete image created.", 1},
      {"stopped with errors", 300 * 1024, 100, 1, false, 0, 128 * 1024,
       "Incomplete image created:\nread errors have occured.", 1},
      {"bad sector", 300 * 1024, 200000, 0, false, 0, 300 * 1024,
       "Image created successfully,\nbut read errors have occured.", 0},
      {"no folder", 1024, UINT64_MAX, 0, true, -1, 0, "Can't create file!", IMAGE_CREATE_FAILED},
  };
  for (const Case &c : cases) {
    TempDir dir;
    Fixture f(0, c.size);
    bad_offset = c.bad;
    recorder.answer_on_first = c.answer_on_first;
    const std::string path = c.missing_folder ? dir.file("none/x.dqd") : dir.file("x.dqd");
    EXPECT_EQ(f.copy(path), c.result) << c.name;
    ASSERT_FALSE(recorder.calls.empty()) << c.name;
    EXPECT_EQ(recorder.calls.back().text, c.final_text) << c.name;
    EXPECT_EQ(recorder.calls.back().code, c.final_code) << c.name;
    if (c.missing_folder)
      continue;
    const std::vector<uint8_t> image = testsupport::read_file(path);
    EXPECT_EQ(image.size(), c.file_size) << c.name;
    // Selects the bad sector row alone. 200000 / 131072 is 1, so the second block fails; the row
    // stopped with errors has no second block to look at.
    if (c.bad != UINT64_MAX && c.answer_on_first == 0) {
      // Counted in sectors: this disk fails the whole block that holds the bad byte.
      EXPECT_EQ(recorder.calls.back().errors, 256u) << c.name;
      // The unreadable block is zeros; the others are the source's bytes.
      EXPECT_EQ(std::vector<uint8_t>(image.begin() + 131072, image.begin() + 262144),
                std::vector<uint8_t>(131072, 0));
      EXPECT_TRUE(memcmp(image.data(), source.data(), 131072) == 0);
    }
  }
}

TEST(ImageCreate, WhatAReadLeftUnfilledIsZerosNeverTheBlockBefore)
{
  TempDir dir;
  // 100 KiB of the 1 MiB source, then past its end: reads short, then empty.
  Fixture f((1 << 20) - 100 * 1024, 300 * 1024);
  EXPECT_EQ(f.copy(dir.file("x.dqd")), 0);
  std::vector<uint8_t> expected(source.end() - 100 * 1024, source.end());
  // Zeros stand for the 200 KiB the source can't supply, which the error count below gives as 400
  // sectors of 512 bytes.
  expected.resize(300 * 1024, 0);
  EXPECT_TRUE(testsupport::read_file(dir.file("x.dqd")) == expected);
  // 28 KiB short of the first block, then 128 and 44 KiB past the source's end.
  EXPECT_EQ(recorder.calls.back().errors, (28 + 128 + 44) * 2u);
}

TEST(ImageCreate, AFullTargetStopsAndIsNeverReportedAsSuccess)
{
  if (access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "/dev/full is not writable here";
  Fixture f(0, 600 * 1024);
  EXPECT_EQ(f.copy("/dev/full"), -2);
  // 600 KiB would need five blocks, so two calls show that the copy gave up at the first failed
  // write: one report with the failure code, then the final text.
  ASSERT_EQ(recorder.calls.size(), 2u);
  EXPECT_EQ(recorder.calls[0].code, IMAGE_WRITE_FAILED);
  // A device named as the target is never removed.
  EXPECT_EQ(recorder.calls[1].text, "No space left for the file image.\nThe image is incomplete.");
  EXPECT_EQ(recorder.calls[1].code, IMAGE_WRITE_FAILED);
  EXPECT_EQ(access("/dev/full", W_OK), 0);
}

// A file that took only part of the image would later open as the whole
// partition: it goes, whether it was new or an older, longer file replaced.
TEST(ImageCreate, APartialImageFileIsRemovedWhenTheTargetFills)
{
  for (const bool existed : {false, true}) {
    TempDir dir;
    Fixture f(0, 600 * 1024);
    const std::string path = dir.file("x.dqd");
    if (existed)
      testsupport::write_file(path, std::vector<uint8_t>(1 << 20, 0x55));
    int result;
    {
      // 200 KiB falls inside the second block, so one block fits before a write fails. The inner
      // scope ends the limit before the checks run.
      const testsupport::FileSizeLimit limit(200 * 1024);
      result = f.copy(path);
    }
    EXPECT_EQ(result, -2) << existed;
    ASSERT_FALSE(recorder.calls.empty());
    EXPECT_EQ(recorder.calls.back().text, "No space left for the file image.\nThe incomplete image was removed.");
    EXPECT_EQ(recorder.calls.back().code, IMAGE_WRITE_FAILED);
    EXPECT_NE(access(path.c_str(), F_OK), 0) << existed;
  }
}

TEST(ImageCreate, ImageOfAFixturePartitionEqualsTheDdRange)
{
  REQUIRE_TOOL("/usr/sbin/sfdisk");
  REQUIRE_TOOL("/usr/sbin/mkfs.fat");
  REQUIRE_TOOL("/usr/bin/dd");
  TempDir dir;
  const std::string disk_path = dir.file("disk.img");
  // A partition whose size is no multiple of the copy block: 4000 sectors at 2048.
  ASSERT_EQ(testsupport::run("/usr/bin/truncate -s 8M " + disk_path), 0);
  ASSERT_EQ(testsupport::run("echo 'start=2048, size=4000, type=c' | /usr/sbin/sfdisk -q " + disk_path), 0);
  // mkfs.fat counts its size in 1 KiB blocks, so 2000 is the 4000 sectors of the partition, while
  // the offset is in sectors.
  ASSERT_EQ(testsupport::run("/usr/sbin/mkfs.fat -F 12 --offset=2048 " + disk_path + " 2000 >/dev/null"), 0);
  ASSERT_EQ(testsupport::run("/usr/bin/dd if=" + disk_path + " of=" + dir.file("cut.img") +
                             " bs=512 skip=2048 count=4000 status=none"),
            0);

  disk_desc *disk = file_test_availability(disk_path.c_str(), nullptr, DISK_READAHEAD_32K);
  ASSERT_NE(disk, nullptr);
  disk = disk_read_cache_new(disk, DISK_READAHEAD_32K);
  part_desc part = {};
  part.part_offset = 2048 * 512;
  // 2048000 bytes: 15 blocks of 131072 and a last one of 81920.
  part.part_size = 4000 * 512;
  // No Fixture is built here, so the calls left by an earlier test must be cleared by hand.
  recorder = Recorder();
  EXPECT_EQ(disk_image_create(disk, &part, dir.file("p1.dqd").c_str(), record_report, nullptr, nullptr), 0);
  disk_desc_release(disk);
  EXPECT_EQ(recorder.calls.back().text, "Image created successfully.");
  EXPECT_EQ(testsupport::read_file(dir.file("p1.dqd")), testsupport::read_file(dir.file("cut.img")));
}
