// The carving pass reads each byte of the disk about once: after a finished
// file it goes on from what the buffer holds instead of reading it again.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "carve/carve_pass.h"
#include "carve/carve_run.h"
#include "disk/io/disk_desc.h"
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

// Each test format is found by 8 magic bytes at a block's start, with no
// size limit of its own: the walk alone decides where its files end.
template <const unsigned char *Magic, signature_check Check>
void register_magic(format_stats *stats)
{
  register_signature(0, Magic, 8, Check, stats);
}

template <const unsigned char *Magic, signature_check Check>
format_descriptor test_format(const char *extension)
{
  format_descriptor format;
  format.extension = extension;
  format.description = extension;
  format.max_filesize = 0;
  format.register_signatures = register_magic<Magic, Check>;
  return format;
}

const format_descriptor sized = test_format<kMagic, sized_check>("sz");

// A header of `magic` at `at` whose size field says `size`.
void put_header(std::vector<uint8_t> *bytes, uint64_t at, const unsigned char *magic, uint32_t size)
{
  memcpy(bytes->data() + at, magic, 8);
  for (int i = 0; i < 4; i++)
    (*bytes)[at + 8 + i] = (uint8_t)(size >> (8 * i));
}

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

// One carving pass over the whole image: every finished file's start and
// size, the refused ones with size 0.
std::vector<std::pair<uint64_t, uint64_t>> carve(CountingImage *image, const format_descriptor *const *formats,
                                                 unsigned int format_count, uint32_t block_size)
{
  carve_run run;
  carve_run_init(&run);
  carve_run_set_formats(&run, formats, format_count);
  carve_run_start(&run);
  disk_desc disk;
  memset(&disk, 0, sizeof(disk));
  disk.disk_size = disk.real_size = image->bytes.size();
  disk.sector_size = 512;
  disk.pread = counting_pread;
  disk.private_data = image;
  search_space head;
  search_space_init(&head);
  search_space_append(&head, 0, image->bytes.size() - 1);
  uint64_t resume = 0;
  uint32_t count = 0;
  std::vector<std::pair<uint64_t, uint64_t>> found;
  const carve_pass_args args = {&run, &disk, &head, 0, block_size, STATUS_EXT2_OFF, 1, &resume, &count};
  const carve_pass_hooks hooks = {&found, nullptr, nullptr, nullptr, collect, nullptr};
  image->read = 0;
  carve_pass(&args, &hooks);
  search_space_free(&head);
  carve_run_free(&run);
  return found;
}

std::vector<std::pair<uint64_t, uint64_t>> accepted_only(const std::vector<std::pair<uint64_t, uint64_t>> &found)
{
  std::vector<std::pair<uint64_t, uint64_t>> accepted;
  for (const auto &file : found)
    if (file.second != 0)
      accepted.push_back(file);
  return accepted;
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
    put_header(&image.bytes, at, kMagic, size);
    expected.push_back({at, size});
  }
  ASSERT_GT(expected.size(), 900u);

  for (const uint32_t block_size : {512u, 4096u}) {
    SCOPED_TRACE(block_size);
    const format_descriptor *formats[] = {&sized};
    const std::vector<std::pair<uint64_t, uint64_t>> found = carve(&image, formats, 1, block_size);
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
const format_descriptor rejected = test_format<kRejectedMagic, rejected_check>("rj");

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
    put_header(&image.bytes, at, kMagic, 3000);
    expected.push_back({at, 3000});
  }

  const format_descriptor *formats[] = {&rejected, &sized};
  gRejectingChecks = 0;
  const std::vector<std::pair<uint64_t, uint64_t>> found = carve(&image, formats, 2, 512);

  const std::vector<std::pair<uint64_t, uint64_t>> accepted = accepted_only(found);
  EXPECT_EQ(accepted, expected);
  // Each accepted file sent the walk back to the refused one.
  EXPECT_EQ(found.size() - accepted.size(), expected.size() + 1);
  EXPECT_EQ(gRejectingChecks, 1);
  // A look-back reads at most a chunk where it lands and one where the walk
  // goes on; walking the stretch again would read 6 MiB each time.
  EXPECT_LE(image.read, image.bytes.size() + expected.size() * 2 * 0x80000 + 0x80000);
}

namespace {

const unsigned char kOpenMagic[8] = {'O', 'P', 'F', 'M', 'T', 0x00, 0x03, 0x01};

// No block check: the file stays open until the next header or the disk's
// end, where its final check cuts it to the size its header gives.
int open_ended_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *,
                     file_recovery *fresh)
{
  if (sized_check(block, read_size, 0, nullptr, fresh) == SIGNATURE_NO_MATCH)
    return SIGNATURE_NO_MATCH;
  fresh->extension = "oe";
  fresh->block_check = nullptr;
  return SIGNATURE_MATCH;
}
const format_descriptor open_ended = test_format<kOpenMagic, open_ended_check>("oe");

const unsigned char kLooseMagic[8] = {'L', 'S', 'F', 'M', 'T', 0x00, 0x04, 0x01};

// A header only where no file is open, as text is inside a file that finds
// its own end.
int loose_check(const unsigned char *block, unsigned int read_size, unsigned int, const file_recovery *current,
                file_recovery *fresh)
{
  if (current->stats != nullptr)
    return SIGNATURE_NO_MATCH;
  return sized_check(block, read_size, 0, current, fresh);
}
const format_descriptor loose = test_format<kLooseMagic, loose_check>("ls");

}  // namespace

// The last file stays open over megabytes of data holding no header for it,
// then is cut short at the disk's end. The look-back after it lands right
// after its cut: the blocks it spanned were already probed, and those where
// a walk with no file open finds no header either are not read again; the
// header seen only with no file open is still found.
TEST(BlockWalk, AFileCutShortAtTheEndLeavesWhatItSpannedWalked)
{
  CountingImage image;
  image.bytes = testsupport::random_bytes(8 << 20, 7);
  const uint32_t size = 3000;
  const struct {
    uint64_t at;
    const unsigned char *magic;
  } headers[] = {{0x3000, kOpenMagic}, {0x400000, kLooseMagic}};
  std::vector<std::pair<uint64_t, uint64_t>> expected;
  for (const auto &header : headers) {
    put_header(&image.bytes, header.at, header.magic, size);
    expected.push_back({header.at, size});
  }

  const format_descriptor *formats[] = {&open_ended, &loose};
  const std::vector<std::pair<uint64_t, uint64_t>> found = carve(&image, formats, 2, 512);
  const std::vector<std::pair<uint64_t, uint64_t>> accepted = accepted_only(found);
  EXPECT_EQ(accepted, expected);
  // Walking the span again would read the 8 MiB twice.
  EXPECT_LE(image.read, image.bytes.size() + 4 * 0x80000);
}
