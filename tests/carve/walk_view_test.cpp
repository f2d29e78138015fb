// The walk lends its buffer to the final checks only where the buffer holds
// the disk's own bytes: whatever the walk does (straight on, jumps either
// way, the ext2 step's overwrite, forgetting a fill, short reads), the bytes
// it says it holds are the disk's. On a sound disk it probes every block
// over the disk's bytes and reads none twice when it comes back a little.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "carve/block_walk.h"
#include "tests/support/test_support.h"

namespace {

struct ShortReadingImage {
  std::vector<uint8_t> bytes;
  unsigned int reads = 0;
};

// Every fifth read stops half-way; reads past the end give nothing.
int short_pread(disk_desc *disk, void *buffer, unsigned int count, uint64_t offset)
{
  ShortReadingImage *image = (ShortReadingImage *)disk->private_data;
  memset(buffer, 0, count);
  if (offset >= image->bytes.size())
    return 0;
  size_t part = (size_t)std::min<uint64_t>(count, image->bytes.size() - offset);
  if (++image->reads % 5 == 0)
    part /= 2;
  memcpy(buffer, image->bytes.data() + offset, part);
  return (int)part;
}

// A disk of `size` bytes read through `pread`, which reaches `image`.
disk_desc disk_over(void *image, uint64_t size, int (*pread)(disk_desc *, void *, unsigned int, uint64_t))
{
  disk_desc disk;
  memset(&disk, 0, sizeof(disk));
  disk.disk_size = disk.real_size = size;
  disk.sector_size = 512;
  disk.pread = pread;
  disk.private_data = image;
  return disk;
}

TEST(WalkView, HoldsOnlyTheDisksOwnBytesWhateverTheWalkDoes)
{
  ShortReadingImage image;
  image.bytes = testsupport::random_bytes((3 << 20) + 1000, 21);
  disk_desc disk = disk_over(&image, image.bytes.size(), short_pread);
  const std::vector<uint8_t> noise = testsupport::random_bytes(8192, 22);

  for (const uint32_t block_size : {512u, 4096u}) {
    SCOPED_TRACE(block_size);
    block_buffer walk(block_size, nullptr);
    uint64_t at = 0;
    walk.fill(&disk, at, nullptr);
    uint64_t held = 0;  // bytes the view held, summed over the steps
    for (unsigned int step = 0; step < 6000; step++) {
      const unsigned int pick = noise[step % noise.size()] % 20;
      const uint64_t blocks = noise[(step * 7 + 3) % noise.size()] % 40;
      uint64_t to = at + block_size;
      bool keep_previous = true;
      if (pick == 0) {
        walk.replace_block_with_previous();
      } else if (pick == 1) {
        walk.forget_last_fill();
      } else if (pick < 4) {
        to = at + blocks * block_size;  // jumps ahead, or stays
        keep_previous = pick == 2;
      } else if (pick < 6) {
        to = at >= blocks * block_size ? at - blocks * block_size : 0;  // comes back
        keep_previous = false;
      }
      if (pick > 1) {
        if (to + block_size > image.bytes.size())
          to = (noise[step % noise.size()] % 64) * block_size;
        walk.move_on(&disk, at, to, keep_previous, nullptr);
        at = to;
      }
      const disk_view &view = walk.view;
      if (view.length == 0)
        continue;
      ASSERT_GE(view.bytes, walk.start) << step;
      ASSERT_LE(view.bytes + view.length, walk.filled) << step;
      ASSERT_LE(view.offset + view.length, image.bytes.size()) << step;
      ASSERT_EQ(memcmp(view.bytes, image.bytes.data() + view.offset, view.length), 0) << step;
      held += view.length;
    }
    // Most of the time the view holds a good part of a chunk.
    EXPECT_GT(held, 6000u * 0x10000);
  }
}

struct CountingImage {
  std::vector<uint8_t> bytes;
  std::vector<unsigned int> reads;  // per sector
};

int counting_pread(disk_desc *disk, void *buffer, unsigned int count, uint64_t offset)
{
  CountingImage *image = (CountingImage *)disk->private_data;
  memset(buffer, 0, count);
  if (offset >= image->bytes.size())
    return 0;
  const size_t part = (size_t)std::min<uint64_t>(count, image->bytes.size() - offset);
  memcpy(buffer, image->bytes.data() + offset, part);
  for (uint64_t sector = offset / 512; sector < (offset + part + 511) / 512; sector++)
    image->reads[sector]++;
  return (int)part;
}

// Straight on, with jumps back over blocks walked since the last jump (a
// file that ended a little before where the walk is, often just after a
// refill): each block and its read window hold the disk's bytes, the
// previous block is the disk's or zeros after a jump, and no sector is read
// twice.
TEST(WalkView, ComingBackALittleReadsNothingAgain)
{
  CountingImage image;
  image.bytes = testsupport::random_bytes(3 << 20, 23);
  disk_desc disk = disk_over(&image, image.bytes.size(), counting_pread);
  const std::vector<uint8_t> noise = testsupport::random_bytes(4096, 24);

  for (const uint32_t block_size : {512u, 4096u}) {
    SCOPED_TRACE(block_size);
    image.reads.assign(image.bytes.size() / 512, 0);
    block_buffer walk(block_size, nullptr);
    uint64_t at = 0;
    uint64_t straight = 0;  // blocks walked straight on since the last jump
    walk.fill(&disk, at, nullptr);
    bool jumped = true;
    for (unsigned int step = 0; at + walk.read_size + block_size <= image.bytes.size(); step++) {
      const uint64_t back = noise[step % noise.size()] % 16;
      uint64_t to = at + block_size;
      if (step % 7 == 0 && back > 0 && back < straight && back * block_size < CARVE_WALK_HISTORY) {
        to = at - back * block_size;
        walk.move_on(&disk, at, to, false, nullptr);
        straight = 0;
        jumped = true;
      } else {
        walk.move_on(&disk, at, to, true, nullptr);
        straight++;
        jumped = false;
      }
      at = to;
      ASSERT_EQ(memcmp(walk.block, image.bytes.data() + at, walk.read_size), 0) << step;
      if (jumped) {
        ASSERT_TRUE(std::all_of(walk.previous, walk.block, [](unsigned char byte) { return byte == 0; })) << step;
      } else {
        ASSERT_EQ(memcmp(walk.previous, image.bytes.data() + at - block_size, block_size), 0) << step;
      }
    }
    EXPECT_EQ(*std::max_element(image.reads.begin(), image.reads.end()), 1u);
  }
}

}  // namespace
