// A set of unit numbers (sectors, bytes) kept as sorted, disjoint runs, so
// that a sector that fails twice is known to have failed before.
#pragma once
#include <cstdint>

struct range_run {
  uint64_t first, end;  // [first, end)
};

// Zero-filled, it is empty.
struct range_set {
  range_run *runs;
  uint32_t count, capacity;
};

// Adds [first, end); answers how many of its units were not in the set yet.
// When there is no memory to keep the run, every unit counts as new: a
// count may then run high, never low.
uint64_t range_set_add(range_set *set, uint64_t first, uint64_t end);
// How many units of [first, end) are in the set.
uint64_t range_set_covered(const range_set *set, uint64_t first, uint64_t end);
// Empties the set and releases its memory.
void range_set_clear(range_set *set);
