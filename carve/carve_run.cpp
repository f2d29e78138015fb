/*
 * Builds and releases one run's state in two steps: a list of formats, then the statistics and
 * signature index derived from its enabled entries. The list functions fill a single array,
 * reallocated when a longer list needs it; starting walks that list twice, first to count and then
 * to let the formats register their signatures. A failed allocation is remembered in one flag,
 * which choosing a list clears and starting reports as null. So the list comes first, then any
 * substitution, then the start.
 */
#include "carve/carve_run.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"

void carve_run_init(carve_run *run)
{
  memset(run, 0, sizeof(*run));
}

static void free_stats_and_index(carve_run *run)
{
  // The signatures point into the statistics array: they go first.
  free_signature_index(&run->index);
  free(run->stats);
  run->stats = nullptr;
  keyed_sectors_free(&run->keyed);
}

void carve_run_free(carve_run *run)
{
  free_stats_and_index(run);
  free(run->enables);
  run->enables = nullptr;
  run->enables_size = 0;
}

// A new list starts the run afresh, so a shortage met by the last one is forgotten.
static format_enable_entry *make_room(carve_run *run, unsigned int entries)
{
  run->short_of_memory = false;
  // A roomier array is reused, so `enables_size` may exceed the list in it; walks stop at the null
  // descriptor instead.
  if (run->enables_size < entries) {
    free(run->enables);
    run->enables = (format_enable_entry *)checked_malloc(entries * sizeof(format_enable_entry));
    run->enables_size = run->enables != nullptr ? entries : 0;
    run->short_of_memory = run->enables == nullptr;
  }
  return run->enables;
}

void carve_run_choose_list(carve_run *run, format_list_kind kind, uint64_t partition_size)
{
  format_enable_entry *list = make_room(run, FORMAT_COUNT + 1);
  if (list == nullptr)
    return;
  format_list_build(kind, list);
  reset_format_enables(list, partition_size);
}

void carve_run_set_formats(carve_run *run, const format_descriptor *const *formats, unsigned int count)
{
  format_enable_entry *list = make_room(run, count + 1);
  if (list == nullptr)
    return;
  for (unsigned int i = 0; i < count; i++)
    list[i] = {1, formats[i]};
  list[count] = {0, nullptr};
}

void carve_run_substitute(carve_run *run, const format_descriptor *replaced, const format_descriptor *substitute)
{
  for (format_enable_entry *entry = run->enables; entry != nullptr && entry->descriptor != nullptr; entry++)
    if (entry->descriptor == replaced)
      entry->descriptor = substitute;
}

format_stats *carve_run_start_pending(carve_run *run)
{
  free_stats_and_index(run);
  unsigned int count = 0;
  for (const format_enable_entry *entry = run->enables; entry != nullptr && entry->descriptor != nullptr; entry++)
    if (entry->enable != 0)
      count++;
  // The extra entry stays zeroed: its null descriptor ends walks over the array.
  run->stats = (format_stats *)checked_malloc((count + 1) * sizeof(format_stats));  // zeroed
  if (run->stats == nullptr) {
    run->short_of_memory = true;
    return nullptr;
  }
  format_stats *next = run->stats;
  for (const format_enable_entry *entry = run->enables; entry != nullptr && entry->descriptor != nullptr; entry++) {
    if (entry->enable == 0)
      continue;
    next->descriptor = entry->descriptor;
    // Set before registering, because a format's handlers reach the run through this field.
    next->run = run;
    if (entry->descriptor->register_signatures != nullptr)
      entry->descriptor->register_signatures(next);
    next++;
  }
  return run->stats;
}

format_stats *carve_run_start(carve_run *run)
{
  format_stats *stats = carve_run_start_pending(run);
  reset_look_back_guard(&run->look_back);
  if (!index_pending_signatures(&run->index))
    run->short_of_memory = true;
  // The flag may date from the list: with `enables` null the count is 0 and a statistics array
  // exists all the same, yet the answer is null.
  return run->short_of_memory ? nullptr : stats;
}
