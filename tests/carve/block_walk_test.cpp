// The carving pass reads each byte of the disk about once: after a finished
// file it goes on from what the buffer holds instead of reading it again.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "carve/carve_pass.h"
#include "carve/carve_run.h"
#include "disk/disk_desc.h"
#include "tests/support/test_support.h"

namespace {

const unsigned char kMagic[8] = {'S', 'Z', 'F', 'M', 'T', 0x00, 0x02, 0x01};

// 8 magic bytes, a little-endian u32 total size, then anything.
int sized_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                file_recovery *fresh)
{
  if (read_size < 12)
    return SIGNATURE_NO_MATCH;
  const uint32_t size = block[8] | (block[9] << 8) | (block[10] << 16) | ((uint32_t)block[11] << 24);
  if (size < 12 || size > 0x100000)
    return SIGNATURE_NO_MATCH;
  reset_file_recovery(fresh);
  fresh->extension = "sz";
  fresh->calculated_file_size = size;
  fresh->block_check = block_check_size;
  fresh->final_check = final_check_size;
  return SIGNATURE_MATCH;
}

void register_sized(format_stats *stats) { register_signature(0, kMagic, sizeof(kMagic), sized_check, stats); }

const format_descriptor sized = {"sz", "sized test format", 0, 0, 1, 1, 0, register_sized};

struct CountingImage {
  std::vector<uint8_t> bytes;
  uint64_t read = 0;
};

int counting_pread(disk_desc *disk, void *buffer, unsigned int count, uint64_t offset)
{
  CountingImage *image = (CountingImage *)disk->private_data;
  image->read += count;
  memset(buffer, 0, count);
  if (offset >= image->bytes.size())
    return 0;
  const size_t part = (size_t)std::min<uint64_t>(count, image->bytes.size() - offset);
  memcpy(buffer, image->bytes.data() + offset, part);
  return (int)part;
}

int collect(void *user, file_recovery *rec)
{
  ((std::vector<std::pair<uint64_t, uint64_t>> *)user)->push_back({rec->location.start, rec->file_size});
  return 0;
}

}  // namespace

TEST(BlockWalk, SmallFilesOneAfterAnotherReadTheDiskOnce)
{
  CountingImage image;
  image.bytes = testsupport::random_bytes(4 << 20, 3);
  std::vector<std::pair<uint64_t, uint64_t>> expected;
  // Files of 1 to 3 blocks, each ending inside a block, a block of noise apart:
  // the walk looks a block past each end and comes back to the next one.
  for (uint64_t at = 0x1000, k = 0; at + 0x2000 < image.bytes.size(); at += 0x1000 + (k % 3) * 0x200, k++) {
    const uint32_t size = 300 + (uint32_t)(k % 5) * 400;
    memcpy(image.bytes.data() + at, kMagic, sizeof(kMagic));
    for (int i = 0; i < 4; i++)
      image.bytes[at + 8 + i] = (uint8_t)(size >> (8 * i));
    expected.push_back({at, size});
  }
  ASSERT_GT(expected.size(), 900u);

  for (const uint32_t block_size : {512u, 4096u}) {
    SCOPED_TRACE(block_size);
    carve_run run;
    carve_run_init(&run, nullptr);
    const format_descriptor *formats[] = {&sized};
    carve_run_set_formats(&run, formats, 1);
    carve_run_start(&run);
    disk_desc disk;
    memset(&disk, 0, sizeof(disk));
    disk.disk_size = disk.real_size = image.bytes.size();
    disk.sector_size = 512;
    disk.pread = counting_pread;
    disk.private_data = &image;
    search_space head;
    search_space_init(&head);
    search_space_append(&head, 0, image.bytes.size() - 1);
    uint64_t resume = 0;
    uint32_t count = 0;
    std::vector<std::pair<uint64_t, uint64_t>> found;
    const carve_pass_args args = {&run, &disk, &head, 0, block_size, STATUS_EXT2_OFF, 1, &resume, &count};
    const carve_pass_hooks hooks = {&found, nullptr, nullptr, nullptr, collect, nullptr};
    image.read = 0;
    carve_pass(&args, &hooks);
    search_space_free(&head);
    carve_run_free(&run);
    // Blocks of 4096 probe only the files that start on one.
    if (block_size == 512)
      EXPECT_EQ(found, expected);
    else
      EXPECT_GT(found.size(), 100u);
    // The final checks read each file back once; the walk itself reads the
    // image once plus what one look-ahead holds.
    uint64_t file_bytes = 0;
    for (const auto &file : expected)
      file_bytes += file.second;
    EXPECT_LE(image.read, image.bytes.size() + 2 * file_bytes + 0x100000);
  }
}

namespace {

const unsigned char kRejectedMagic[8] = {'R', 'J', 'F', 'M', 'T', 0x00, 0x07, 0x01};
int gRejectingChecks = 0;

// Two blocks long by its block check, and always refused by its final check.
int rejected_block_check(const unsigned char *, unsigned int, file_recovery *rec)
{
  return rec->file_size >= 2 * 512 ? BLOCK_END : BLOCK_CONTINUE;
}
void rejecting_final_check(file_recovery *rec)
{
  gRejectingChecks++;
  rec->file_size = 0;
}
int rejected_check(const unsigned char *, unsigned int, unsigned int, const file_recovery *, file_recovery *fresh)
{
  reset_file_recovery(fresh);
  fresh->extension = "rj";
  fresh->block_check = rejected_block_check;
  fresh->final_check = rejecting_final_check;
  return SIGNATURE_MATCH;
}
void register_rejected(format_stats *stats)
{
  register_signature(0, kRejectedMagic, sizeof(kRejectedMagic), rejected_check, stats);
}
const format_descriptor rejected = {"rj", "rejected test format", 0, 0, 1, 1, 0, register_rejected};

}  // namespace

// After each file it accepts, the walk looks back to the last header before
// it: here a file refused long before, then megabytes with no header. The
// refused file is carved again, but its final check is not run again over
// the same extents, and the stretch walked with no file open is not walked
// again.
TEST(BlockWalk, LookBacksOverAQuietStretchNeitherReadNorCheckItAgain)
{
  CountingImage image;
  image.bytes = testsupport::random_bytes(8 << 20, 5);
  memcpy(image.bytes.data() + 0x1000, kRejectedMagic, sizeof(kRejectedMagic));
  std::vector<std::pair<uint64_t, uint64_t>> expected;
  for (uint64_t at = 0x600000; at < 0x700000; at += 0x20000) {
    const uint32_t size = 3000;
    memcpy(image.bytes.data() + at, kMagic, sizeof(kMagic));
    for (int i = 0; i < 4; i++)
      image.bytes[at + 8 + i] = (uint8_t)(size >> (8 * i));
    expected.push_back({at, size});
  }

  carve_run run;
  carve_run_init(&run, nullptr);
  const format_descriptor *formats[] = {&rejected, &sized};
  carve_run_set_formats(&run, formats, 2);
  carve_run_start(&run);
  disk_desc disk;
  memset(&disk, 0, sizeof(disk));
  disk.disk_size = disk.real_size = image.bytes.size();
  disk.sector_size = 512;
  disk.pread = counting_pread;
  disk.private_data = &image;
  search_space head;
  search_space_init(&head);
  search_space_append(&head, 0, image.bytes.size() - 1);
  uint64_t resume = 0;
  uint32_t count = 0;
  std::vector<std::pair<uint64_t, uint64_t>> found;
  const carve_pass_args args = {&run, &disk, &head, 0, 512, STATUS_EXT2_OFF, 1, &resume, &count};
  const carve_pass_hooks hooks = {&found, nullptr, nullptr, nullptr, collect, nullptr};
  gRejectingChecks = 0;
  carve_pass(&args, &hooks);
  search_space_free(&head);
  carve_run_free(&run);

  std::vector<std::pair<uint64_t, uint64_t>> accepted;
  for (const auto &file : found)
    if (file.second != 0)
      accepted.push_back(file);
  EXPECT_EQ(accepted, expected);
  // Each accepted file sent the walk back to the refused one.
  EXPECT_EQ(found.size() - accepted.size(), expected.size() + 1);
  EXPECT_EQ(gRejectingChecks, 1);
  // A look-back reads at most a chunk where it lands and one where the walk
  // goes on; walking the stretch again would read 6 MiB each time.
  EXPECT_LE(image.read, image.bytes.size() + expected.size() * 2 * 0x80000 + 0x80000);
}
