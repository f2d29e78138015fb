// The set of failed sectors: each unit counts once however often it is added,
// and runs that meet merge.
#include <gtest/gtest.h>

#include <vector>

#include "disk/io/range_set.h"

TEST(RangeSet, UnitsCountOnceAndRunsMerge)
{
  const struct {
    uint64_t first, end;
    uint64_t added;
    std::vector<std::pair<uint64_t, uint64_t>> runs;  // the set afterwards
  } steps[] = {
      {10, 12, 2, {{10, 12}}},
      {10, 12, 0, {{10, 12}}},                       // again: nothing new
      {20, 21, 1, {{10, 12}, {20, 21}}},
      {5, 6, 1, {{5, 6}, {10, 12}, {20, 21}}},       // before every run
      {12, 13, 1, {{5, 6}, {10, 13}, {20, 21}}},     // adjoins on the right
      {9, 10, 1, {{5, 6}, {9, 13}, {20, 21}}},       // adjoins on the left
      {6, 22, 16 - 4 - 1, {{5, 22}}},                // spans every gap
      {0, 0, 0, {{5, 22}}},                          // empty
      {30, 31, 1, {{5, 22}, {30, 31}}},
  };
  range_set set = {};
  for (const auto &s : steps) {
    EXPECT_EQ(range_set_add(&set, s.first, s.end), s.added) << s.first << "-" << s.end;
    std::vector<std::pair<uint64_t, uint64_t>> runs;
    for (uint32_t i = 0; i < set.count; i++)
      runs.push_back({set.runs[i].first, set.runs[i].end});
    EXPECT_EQ(runs, s.runs) << s.first << "-" << s.end;
  }
  EXPECT_EQ(range_set_covered(&set, 0, 100), 18u);
  EXPECT_EQ(range_set_covered(&set, 21, 31), 2u);
  EXPECT_EQ(range_set_covered(&set, 22, 30), 0u);
  range_set_clear(&set);
  EXPECT_EQ(set.count, 0u);
}
