// Where a walk arriving with no file open may go on from: the last block of
// the quiet stretch it came back into, as long as no byte of that stretch
// left the search space and every read was whole.
#include <gtest/gtest.h>

#include "carve/walk_memo.h"

namespace {

const uint64_t B = 512;

// Blocks first..last walked quietly, one after another.
void walkQuietly(walk_memo *memo, uint64_t first, uint64_t last, bool from_growing = false)
{
  for (uint64_t block = first; block <= last; block++)
    walk_memo_quiet(memo, block * B, from_growing || block != first);
}

}  // namespace

TEST(WalkMemo, QuietStretchesAnswerTheirLastBlockUntilTheirBytesLeave)
{
  walk_memo memo;
  walk_memo_init(&memo, B);
  walkQuietly(&memo, 10, 19);
  walk_memo_break(&memo);
  const struct {
    uint64_t arriving, answer;
  } reads[] = {{10, 19}, {15, 19}, {19, 19}, {9, 9}, {20, 20}};
  for (const auto &r : reads)
    EXPECT_EQ(walk_memo_skip(&memo, r.arriving * B, false), r.answer * B) << r.arriving;

  // Bytes leaving next to the stretch change nothing; inside its last block
  // they end it.
  walk_memo_removed(&memo, 20 * B, 30 * B);
  walk_memo_removed(&memo, 0, 10 * B - 1);
  EXPECT_EQ(walk_memo_skip(&memo, 12 * B, false), 19 * B);
  walk_memo_removed(&memo, 19 * B + B - 1, 19 * B + B - 1);
  EXPECT_EQ(walk_memo_skip(&memo, 12 * B, false), 12 * B);

  // A short read forgets everything.
  walkQuietly(&memo, 40, 49);
  walk_memo_forget_stretches(&memo);
  EXPECT_EQ(walk_memo_skip(&memo, 41 * B, false), 41 * B);
}

TEST(WalkMemo, AStretchWalkedIntoAnotherBecomesOne)
{
  walk_memo memo;
  walk_memo_init(&memo, B);
  walkQuietly(&memo, 30, 39);
  walk_memo_break(&memo);
  // A look-back lands before it; the walk reaches it quietly and goes on
  // from its end, then on past it.
  walkQuietly(&memo, 20, 29);
  EXPECT_EQ(walk_memo_skip(&memo, 30 * B, true), 39 * B);
  walk_memo_quiet(&memo, 39 * B, false);
  walkQuietly(&memo, 40, 44, true);
  walk_memo_break(&memo);
  EXPECT_EQ(walk_memo_skip(&memo, 21 * B, false), 44 * B);
  EXPECT_EQ(walk_memo_skip(&memo, 35 * B, false), 44 * B);
  EXPECT_EQ(memo.stretches.size(), 1u);
}

TEST(WalkMemo, BytesLeavingOverAStretchsFirstBlocksLeaveTheRest)
{
  walk_memo memo;
  walk_memo_init(&memo, B);
  walkQuietly(&memo, 10, 29);
  walk_memo_break(&memo);
  // A file cut short that spanned the stretch's first blocks: the block its
  // last byte lies in goes too.
  walk_memo_removed(&memo, 5 * B, 14 * B + 7);
  EXPECT_EQ(walk_memo_skip(&memo, 14 * B, false), 14 * B);
  EXPECT_EQ(walk_memo_skip(&memo, 15 * B, false), 29 * B);
  // Up to its last block, nothing of it stays.
  walk_memo_removed(&memo, 0, 29 * B);
  EXPECT_EQ(walk_memo_skip(&memo, 20 * B, false), 20 * B);
}
