/*
 * Checks the list of byte ranges still to be searched: how ranges are marked, split, cut, aligned
 * and searched backwards, and how finishing a carved file takes its blocks out. The fixture holds
 * an empty circular list; a test appends ranges to it, runs one operation and compares a snapshot
 * of the whole list with the expected one. Appending never clears, so a test that builds again
 * frees the list first. A separate test covers the recognition of ext2 indirect blocks, which
 * needs no list.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "carve/catalogue.h"
#include "carve/file_recovery.h"
#include "carve/search_space.h"
#include "disk/io/disk_desc.h"
#include "disk/tables/part_desc.h"

namespace {

// A copy of the compared fields of a disk_extent, so that whole lists can be checked with one
// EXPECT_EQ. `end` is the last byte of the range, not one past it.
struct Extent {
  uint64_t start, end;
  const format_stats *header;
  uint32_t data;
  bool operator==(const Extent &o) const
  {
    return start == o.start && end == o.end && header == o.header && data == o.data;
  }
};

// GoogleTest uses this to print the ranges when a comparison fails.
std::ostream &operator<<(std::ostream &out, const Extent &e)
{
  return out << "[" << std::hex << e.start << "," << e.end << "]" << (e.header ? " mark" : "") << " data "
             << e.data;
}

class SearchSpace : public ::testing::Test {
protected:
  void SetUp() override
  {
    search_space_init(&head);
    reset_look_back_guard(&guard);
  }
  void TearDown() override { search_space_free(&head); }

  void build(const std::vector<Extent> &extents)
  {
    for (const Extent &e : extents) {
      disk_extent *x = search_space_append(&head, e.start, e.end);
      x->header = const_cast<format_stats *>(e.header);
      x->data = e.data;
    }
  }
  std::vector<Extent> extents() const
  {
    std::vector<Extent> result;
    for (const disk_extent *x = head.next; x != &head; x = x->next)
      result.push_back({x->start, x->end, x->header, x->data});
    return result;
  }
  // Counts from 0 and does not stop at the end: with n equal to the number of extents it returns
  // the list head itself. Pointers from it go stale once the extent is cut away, so tests fetch
  // them again after each change.
  disk_extent *nth(unsigned int n)
  {
    disk_extent *x = head.next;
    while (n-- > 0)
      x = x->next;
    return x;
  }

  search_space head;
  look_back_guard guard;
  format_stats jpg = {0, 0, &format_jpg};
  format_stats tar = {0, 0, &format_tar};
};

TEST_F(SearchSpace, MarkingAHeaderSplitsOnlyInsideAnExtent)
{
  build({{0x1000, 0x1FFF, nullptr, 1}});
  EXPECT_EQ(search_space_mark_header(nth(0), 0x1000, &jpg), nth(0));
  EXPECT_EQ(extents(), (std::vector<Extent>{{0x1000, 0x1FFF, &jpg, 1}}));

  // 0x1800 lies inside the range, so the range splits there: the first part keeps its own mark,
  // and the new part takes the new mark and inherits the data flag.
  disk_extent *second = search_space_mark_header(nth(0), 0x1800, &tar);
  EXPECT_EQ(second, nth(1));
  EXPECT_EQ(extents(), (std::vector<Extent>{{0x1000, 0x17FF, &jpg, 1}, {0x1800, 0x1FFF, &tar, 1}}));

  // An offset outside the given extent changes nothing and returns that extent; a null extent
  // returns null.
  EXPECT_EQ(search_space_mark_header(nth(0), 0x3000, &tar), nth(0));
  EXPECT_EQ(search_space_mark_header(nullptr, 0x1000, &tar), nullptr);
  EXPECT_EQ(extents().size(), 2u);
}

TEST_F(SearchSpace, DataFlagSplitsWhereItChanges)
{
  build({{0x1000, 0x1FFF, &jpg, 1}});
  // The part split off at 0x1E00 gets the new flag but no header mark, since the jpg header lies
  // at the start of the first part.
  disk_extent *last = file_add_data(nth(0), 0x1E00, 0);
  EXPECT_EQ(last, nth(1));
  EXPECT_EQ(extents(), (std::vector<Extent>{{0x1000, 0x1DFF, &jpg, 1}, {0x1E00, 0x1FFF, nullptr, 0}}));
  EXPECT_EQ(file_add_data(nth(0), 0x1200, 1), nth(0));  // same flag: nothing changes
  EXPECT_EQ(file_add_data(nth(0), 0x5000, 0), nth(0));  // outside: only logged
  EXPECT_EQ(file_add_data(nth(1), 0x1E00, 1), nth(1));  // at the start: the whole extent
  EXPECT_EQ(extents(), (std::vector<Extent>{{0x1000, 0x1DFF, &jpg, 1}, {0x1E00, 0x1FFF, nullptr, 1}}));
}

// Both ends of a cut are inclusive, and a cut may run over gaps. 0x080-0x27F trims the tail of the
// first extent and the start of the second, while 0x500-0x5FF touches none.
TEST_F(SearchSpace, CutRemovesEveryByteOfTheRange)
{
  struct Case {
    uint64_t start, end;
    std::vector<Extent> expected;
  } cases[] = {
      {0x500, 0x5FF, {{0x000, 0x0FF, &jpg, 0}, {0x200, 0x2FF, nullptr, 0}, {0x400, 0x4FF, &tar, 1}}},
      {0x080, 0x27F, {{0x000, 0x07F, &jpg, 0}, {0x280, 0x2FF, nullptr, 0}, {0x400, 0x4FF, &tar, 1}}},
      {0x000, 0x3FF, {{0x400, 0x4FF, &tar, 1}}},
      // Out of the middle: the first part keeps the mark, the second has none.
      {0x440, 0x47F, {{0x000, 0x0FF, &jpg, 0}, {0x200, 0x2FF, nullptr, 0}, {0x400, 0x43F, &tar, 1},
                      {0x480, 0x4FF, nullptr, 1}}},
  };
  for (const Case &c : cases) {
    build({{0x000, 0x0FF, &jpg, 0}, {0x200, 0x2FF, nullptr, 0}, {0x400, 0x4FF, &tar, 1}});
    search_space_remove(&head, c.start, c.end);
    EXPECT_EQ(extents(), c.expected) << std::hex << c.start << "-" << c.end;
    search_space_free(&head);
  }
}

TEST_F(SearchSpace, CutMovesACursorOutOfTheRemovedBytes)
{
  build({{0x000, 0x0FF, nullptr, 0}, {0x200, 0x2FF, nullptr, 0}, {0x400, 0x4FF, nullptr, 0}});
  disk_extent *cursor = nth(1);
  uint64_t offset = 0x280;
  // 0x280 is inside the cut and nothing of its extent is left after it, so the cursor moves on to
  // the start of the next extent, 0x400.
  search_space_cut(&head, 0x240, 0x3FF, &cursor, &offset);
  EXPECT_EQ(cursor, nth(2));
  EXPECT_EQ(offset, 0x400u);

  offset = 0x410;
  search_space_cut(&head, 0x400, 0x41F, &cursor, &offset);
  EXPECT_EQ(cursor, nth(2));
  EXPECT_EQ(offset, 0x420u);

  offset = 0x440;
  search_space_cut(&head, 0x430, 0x44F, &cursor, &offset);  // splits the cursor's extent
  EXPECT_EQ(cursor, nth(3));
  EXPECT_EQ(offset, 0x450u);
  EXPECT_EQ(extents(), (std::vector<Extent>{{0x000, 0x0FF, nullptr, 0}, {0x200, 0x23F, nullptr, 0},
                                            {0x420, 0x42F, nullptr, 0}, {0x450, 0x4FF, nullptr, 0}}));
}

// The grid is 0x200 plus multiples of 0x1000. 0x1000 moves up to 0x1200 and 0x5100 to 0x5200,
// while ends stay put. 0x3000 would move to 0x3200, past its end 0x31FF, so that extent is
// dropped.
TEST_F(SearchSpace, AlignmentMovesStartsToTheBlockGrid)
{
  build({{0x1000, 0x1FFF, nullptr, 0}, {0x3000, 0x31FF, nullptr, 0}, {0x5100, 0x6000, nullptr, 0}});
  search_space_align(4096, &head, 512);
  EXPECT_EQ(extents(), (std::vector<Extent>{{0x1200, 0x1FFF, nullptr, 0}, {0x5200, 0x6000, nullptr, 0}}));
}

TEST_F(SearchSpace, BlockSizeIsGuessedFromHeaderPositions)
{
  uint64_t offset = 99;
  // With no extents the answer is the sector size, and the offset is overwritten with 0.
  EXPECT_EQ(guess_blocksize_from_headers(&head, 512, &offset), 512u);
  EXPECT_EQ(offset, 0u);

  build({{0x10000, 0x30FFF, &jpg, 0}, {0x31000, 0x57FFF, &jpg, 0}, {0x58000, 0x7FFFF, &tar, 0}});
  // The headers at 0x10000 and 0x31000 are 0x21000 apart, which is 33 x 4096, so no larger power
  // of two fits them.
  EXPECT_EQ(guess_blocksize_from_headers(&head, 512, &offset), 4096u);
  EXPECT_EQ(offset, 0u);
  search_space_free(&head);

  build({{0x10600, 0x30FFF, &jpg, 0}, {0x31000, 0x57FFF, nullptr, 0}});
  // A single header fits any block size, so the largest guess comes back, with 0x10600 modulo
  // 65536 as the offset. The unmarked extent at 0x31000 has no say.
  EXPECT_EQ(guess_blocksize_from_headers(&head, 512, &offset), 65536u);
  EXPECT_EQ(offset, 0x600u);
  search_space_free(&head);

  build({{0x10600, 0x30FFF, nullptr, 0}, {0x31000, 0x57FFF, nullptr, 0}});
  // Without marks the result agrees with the start of the first extent alone.
  EXPECT_EQ(guess_blocksize_from_headers(&head, 512, &offset), 65536u);
  EXPECT_EQ(offset, 0x600u);
  search_space_free(&head);

  // Never below the sector size.
  build({{0x10000, 0x10FFF, &jpg, 0}, {0x11001, 0x11FFF, &jpg, 0}});
  EXPECT_EQ(guess_blocksize_from_headers(&head, 4096, &offset), 4096u);
}

TEST_F(SearchSpace, GuessedBlockSizeAndOffsetAlignTheSpace)
{
  build({{0x10200, 0x111FF, &jpg, 0}, {0x11200, 0x11FFF, &tar, 0}, {0x12300, 0x13FFF, nullptr, 0}});
  uint64_t offset = 0;
  const uint32_t block_size = guess_blocksize_from_headers(&head, 512, &offset);
  EXPECT_EQ(block_size, 4096u);
  EXPECT_EQ(offset, 0x200u);
  search_space_align(block_size, &head, offset);
  EXPECT_EQ(extents(), (std::vector<Extent>{{0x10200, 0x111FF, &jpg, 0}, {0x11200, 0x11FFF, &tar, 0},
                                            {0x13200, 0x13FFF, nullptr, 0}}));
}

disk_desc disk_of_size(uint64_t size)
{
  disk_desc disk;
  memset(&disk, 0, sizeof(disk));
  disk.disk_size = size;
  disk.real_size = size;
  disk.sector_size = 512;
  return disk;
}

TEST_F(SearchSpace, PartitionRangeIsCutToTheDisk)
{
  disk_desc disk = disk_of_size(0x100000);
  // Smaller than disk_size, to show that the readable size sets the limit: the last byte is
  // 0xEFFFF.
  disk.real_size = 0xF0000;
  part_desc partition;
  memset(&partition, 0, sizeof(partition));
  struct Case {
    uint64_t offset, size;
    std::vector<Extent> expected;
  } cases[] = {
      {0x8000, 0x10000, {{0x8000, 0x17FFF, nullptr, 0}}},
      {0x8000, 0x200000, {{0x8000, 0xEFFFF, nullptr, 0}}},
      {0, 0, {}},  // not the whole disk
      {0x8000, 0, {}},
      {0xF0000, 0x1000, {}},
      {0xEFFFF, 0xFFFFFFFFFFFFFFFFULL, {{0xEFFFF, 0xEFFFF, nullptr, 0}}},
  };
  for (const Case &c : cases) {
    partition.part_offset = c.offset;
    partition.part_size = c.size;
    search_space_from_partition(&head, &disk, &partition);
    EXPECT_EQ(extents(), c.expected) << std::hex << c.offset << "+" << c.size;
    search_space_free(&head);
  }
}

TEST_F(SearchSpace, LookBackFindsTheNearestHeaderOnceAndResetsPerScan)
{
  std::vector<Extent> list = {{0x0000, 0x0FFF, &jpg, 1}};
  for (uint64_t i = 1; i <= 12; i++)
    list.push_back({i * 0x1000, i * 0x1000 + 0xFFF, nullptr, 0});
  list[2].header = &tar;
  build(list);

  disk_extent *cursor = nth(12);  // tar is 10 extents back, jpg 12
  uint64_t offset = 0;
  ASSERT_EQ(prev_header_extent(&head, &cursor, &offset, &guard), 0);
  EXPECT_EQ(cursor, nth(2));
  EXPECT_EQ(offset, 0x2000u);

  cursor = nth(12);
  EXPECT_EQ(prev_header_extent(&head, &cursor, &offset, &guard), -1);  // the same answer again
  EXPECT_EQ(cursor, nth(12));

  cursor = nth(13);  // tar is 11 back: out of reach
  EXPECT_EQ(prev_header_extent(&head, &cursor, &offset, &guard), -1);

  cursor = nth(3);
  ASSERT_EQ(prev_header_extent(&head, &cursor, &offset, &guard), 0);  // a different neighbour
  EXPECT_EQ(cursor, nth(2));

  cursor = nth(12);
  // Forgets the earlier answer, so the query refused above succeeds again.
  reset_look_back_guard(&guard);
  EXPECT_EQ(prev_header_extent(&head, &cursor, &offset, &guard), 0);
}

// Stale counts are replaced, not added to: 7 becomes 3 for the three jpg marks, whatever their
// data flag, and 5 becomes 0. The entry with a null format ends the table.
TEST_F(SearchSpace, UnrecoveredHeadersAreRecountedFromTheMarks)
{
  format_stats stats[3] = {{7, 1, &format_jpg}, {5, 0, &format_tar}, {0, 0, nullptr}};
  build({{0x000, 0x0FF, &stats[0], 0}, {0x200, 0x2FF, nullptr, 0}, {0x400, 0x4FF, &stats[0], 1},
         {0x600, 0x6FF, &stats[0], 0}});
  count_unrecovered_headers(stats, &head);
  EXPECT_EQ(stats[0].not_recovered, 3u);
  EXPECT_EQ(stats[0].recovered, 1u);
  EXPECT_EQ(stats[1].not_recovered, 0u);
}

int engine_callbacks = 0;
void count_callback(void *user, search_space *, file_recovery *, uint32_t) { ++*static_cast<int *>(user); }
const carve_finish_hooks counting = {&engine_callbacks, count_callback, nullptr, nullptr};
// A final check rejects a file by setting its size to 0.
void reject_all(file_recovery *rec) { rec->file_size = 0; }

TEST_F(SearchSpace, FinishDropsAcceptedFilesWholeBlocksAndKeepsRejectedOnes)
{
  format_stats stats = {0, 0, &format_jpg};
  disk_desc disk = disk_of_size(0x1000000);
  // A file carved out of the middle of an extent splits it.
  build({{0x0000, 0x7FFF, nullptr, 0}, {0x8000, 0x8FFF, nullptr, 0}, {0x9000, 0xFFFF, nullptr, 0}});
  file_recovery rec;
  reset_file_recovery(&rec);
  rec.header_extent = search_space_mark_header(nth(0), 0x2000, &stats);
  rec.stats = &stats;
  file_add_data(rec.header_extent, 0x2000, 1);
  rec.file_size = 5000;
  rec.bytes_spanned = 8192;
  uint32_t count = 0;
  engine_callbacks = 0;
  // 5000 bytes take two blocks of 4096, so 0x2000-0x3FFF is cut out. The rest of the extent stays
  // without a mark, and the returned extent is the one after the cut.
  disk_extent *next = finish_carved_file(&rec, 1, &count, 4096, &head, STATUS_EXT2_OFF, &disk, counting);
  EXPECT_EQ(extents(), (std::vector<Extent>{{0x0000, 0x1FFF, nullptr, 0}, {0x4000, 0x7FFF, nullptr, 1},
                                            {0x8000, 0x8FFF, nullptr, 0}, {0x9000, 0xFFFF, nullptr, 0}}));
  EXPECT_EQ(next, nth(1));
  EXPECT_EQ(engine_callbacks, 1);
  EXPECT_EQ(stats.recovered, 0u);  // counted only for a file that had a reader

  // Across a skipped extent: it is dropped without counting toward the size.
  reset_file_recovery(&rec);
  rec.stats = &stats;
  rec.header_extent = nth(1);
  nth(1)->header = &stats;
  nth(3)->data = 1;
  // 0x4000 bytes come from 0x4000-0x7FFF and 0x1000 from 0x9000-0x9FFF. The extent between them
  // has data flag 0: it adds nothing to the size but goes with the file.
  rec.file_size = 0x4000 + 0x1000;
  next = finish_carved_file(&rec, 1, &count, 4096, &head, STATUS_EXT2_OFF, &disk, counting);
  EXPECT_EQ(extents(), (std::vector<Extent>{{0x0000, 0x1FFF, nullptr, 0}, {0xA000, 0xFFFF, nullptr, 1}}));
  EXPECT_EQ(next, nth(1));

  // A rejected file keeps its blocks and reaches neither the engine nor the statistics.
  reset_file_recovery(&rec);
  rec.stats = &stats;
  rec.header_extent = nth(1);
  rec.file_size = 0x3000;
  rec.final_check = reject_all;
  EXPECT_EQ(finish_carved_file(&rec, 1, &count, 4096, &head, STATUS_EXT2_OFF, &disk, counting), nullptr);
  // Still 2, from the two accepted files.
  EXPECT_EQ(engine_callbacks, 2);

  // So does a file below its minimum size.
  reset_file_recovery(&rec);
  rec.stats = &stats;
  rec.header_extent = nth(1);
  rec.file_size = 0x3000;
  rec.bytes_spanned = 0x3000;
  rec.min_filesize = 0x3001;
  EXPECT_EQ(finish_carved_file(&rec, 1, &count, 4096, &head, STATUS_EXT2_OFF, &disk, counting), nullptr);
  EXPECT_EQ(rec.bytes_spanned, 0u);
  EXPECT_EQ(extents().size(), 2u);
  EXPECT_EQ(count, 0u);

  // No format: nothing happens.
  reset_file_recovery(&rec);
  // The reset kept header_extent, so the record still points at a valid extent; it is the null
  // `stats` that stops the work.
  rec.file_size = 100;
  EXPECT_EQ(finish_carved_file(&rec, 1, &count, 4096, &head, STATUS_EXT2_OFF, &disk, counting), nullptr);
  EXPECT_EQ(extents().size(), 2u);
}

// A block counts as indirect when its little-endian numbers form a regular run followed only by
// zeros. A 4096-byte block holds 1024 numbers, so double indirect entries step by 1025: 100, 1125,
// 2150. An empty block fails, and so does a number after a zero.
TEST(IndirectBlock, RecognisesRunsOfBlockNumbers)
{
  struct Case {
    std::vector<uint32_t> head;
    bool expected;
  } cases[] = {
      {{}, false},
      {{100, 101, 102}, true},
      {{100, 101, 103}, false},
      {{100}, true},
      {{100, 100 + 1024 + 1, 100 + 2 * 1025}, true},  // double indirect: steps of n + 1
      {{100, 101, 0, 5}, false},
  };
  for (const Case &c : cases) {
    std::vector<unsigned char> block(4096, 0);
    for (size_t i = 0; i < c.head.size(); i++)
      for (int b = 0; b < 4; b++)
        block[i * 4 + b] = (unsigned char)(c.head[i] >> (8 * b));
    EXPECT_EQ(is_ext2_indirect_block(block.data(), 4096), c.expected) << c.head.size();
  }
}

}  // namespace
