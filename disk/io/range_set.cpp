/*
 * Keeps the runs sorted and separated by gaps, so that a binary search finds where a range begins
 * and a short walk finds where it ends. Adding first counts what is already covered, then folds
 * every run it meets into one.
 */
#include "disk/io/range_set.h"

#include <cstdlib>
#include <cstring>

// The first run that ends after `unit`, or `count` when none does.
static uint32_t first_ending_after(const range_set *set, uint64_t unit)
{
  uint32_t low = 0, high = set->count;
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    if (set->runs[middle].end <= unit)
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

// Sums the overlap of each run with [first, end); the order of the runs lets it stop at the first
// one starting at or past `end`.
uint64_t range_set_covered(const range_set *set, uint64_t first, uint64_t end)
{
  uint64_t covered = 0;
  for (uint32_t i = first_ending_after(set, first); i < set->count && set->runs[i].first < end; i++) {
    const uint64_t from = set->runs[i].first > first ? set->runs[i].first : first;
    const uint64_t to = set->runs[i].end < end ? set->runs[i].end : end;
    covered += to - from;
  }
  return covered;
}

uint64_t range_set_add(range_set *set, uint64_t first, uint64_t end)
{
  if (first >= end)
    return 0;
  const uint64_t added = (end - first) - range_set_covered(set, first, end);
  if (added == 0)
    return 0;
  // Runs that touch or adjoin the new one merge with it.
  const uint32_t from = first_ending_after(set, first == 0 ? 0 : first - 1);
  // Searching from first - 1 also finds a run ending exactly at `first`. With [10, 20) and [30,
  // 40), adding [20, 30) gives from 0 and to 2, and the merged run is [10, 40).
  uint32_t to = from;
  while (to < set->count && set->runs[to].first <= end)
    to++;
  range_run merged = {first, end};
  if (to > from) {
    merged.first = set->runs[from].first < first ? set->runs[from].first : first;
    merged.end = set->runs[to - 1].end > end ? set->runs[to - 1].end : end;
  } else if (set->count == set->capacity) {
    // Room is needed only when no run is merged, as merging never raises the count.
    const uint32_t capacity = set->capacity == 0 ? 16 : set->capacity * 2;
    range_run *runs = static_cast<range_run *>(realloc(set->runs, capacity * sizeof(range_run)));
    if (runs == nullptr || capacity < set->capacity)
      return added;
    set->runs = runs;
    set->capacity = capacity;
  }
  const uint32_t removed = to - from;
  // With nothing removed this opens a slot; with several it closes the gap behind the merged run.
  if (removed != 1)
    memmove(set->runs + from + 1, set->runs + to, (set->count - to) * sizeof(range_run));
  set->runs[from] = merged;
  set->count = set->count + 1 - removed;
  return added;
}

void range_set_clear(range_set *set)
{
  free(set->runs);
  *set = range_set{};
}
