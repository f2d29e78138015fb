/*
 * Turns a statistics array and the extents left in a search space into lines for a message sink.
 * Both format reports gather pointers to the entries up to the null descriptor, then print them
 * with a total; sorting reorders those pointers and leaves the array as it was. The leftover
 * report walks the circular extent list once, counting as it prints. Each report first checks that
 * the sink is active, so a discarded one costs no walk.
 */
#include "carve/carve_stats_log.h"

#include <algorithm>
#include <vector>

namespace {

void log_entries(const std::vector<const format_stats *> &entries, const message_sink *sink)
{
  unsigned int total = 0;
  for (const format_stats *entry : entries) {
    // A format with 3 files recovered and 2 not prints "3/5"; one whose header was never met
    // prints nothing.
    if (entry->recovered + entry->not_recovered > 0)
      sink_printf(sink, LOG_LEVEL_INFO, "%s: %u/%u recovered\n", entry->descriptor->extension, entry->recovered,
                  entry->recovered + entry->not_recovered);
    total += entry->recovered;
  }
  // Totals of 0 and 1 both take the singular.
  sink_printf(sink, LOG_LEVEL_INFO, total > 1 ? "Total: %u files found\n\n" : "Total: %u file found\n\n", total);
}

std::vector<const format_stats *> entries_of(const format_stats *stats)
{
  std::vector<const format_stats *> entries;
  for (const format_stats *entry = stats; entry != nullptr && entry->descriptor != nullptr; entry++)
    entries.push_back(entry);
  return entries;
}

const char *marked_extension(const disk_extent *extent)
{
  return extent->header != nullptr && extent->header->descriptor != nullptr ? extent->header->descriptor->extension
                                                                           : "(null)";
}

}  // namespace

void log_format_stats(const format_stats *stats, const message_sink *sink)
{
  if (sink_active(sink))
    log_entries(entries_of(stats), sink);
}

void log_format_stats_sorted(const format_stats *stats, const message_sink *sink)
{
  if (!sink_active(sink))
    return;
  std::vector<const format_stats *> entries = entries_of(stats);
  // Ties keep the array's order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const format_stats *a, const format_stats *b) { return a->recovered > b->recovered; });
  log_entries(entries, sink);
}

void log_unknown_data(const search_space *head, const disk_extent *cursor, uint32_t sector_size, bool saved,
                      int verbose, const message_sink *sink)
{
  if (sector_size == 0 || !sink_active(sink))
    return;
  uint64_t sectors = 0;
  unsigned long marked = 0;
  for (const disk_extent *extent = head->next; extent != head; extent = extent->next) {
    if (extent->header != nullptr)
      marked++;
    // `end` is inclusive, so this rounds up to whole sectors: with 512-byte sectors, bytes 0 to
    // 511 count 1 and bytes 0 to 512 count 2.
    sectors += (extent->end - extent->start + sector_size) / sector_size;
    if (verbose > 0)
      sink_printf(sink, LOG_LEVEL_INFO, "%s%lu-%lu: %s\n", extent == cursor ? "* " : "",
                  (unsigned long)(extent->start / sector_size), (unsigned long)(extent->end / sector_size),
                  marked_extension(extent));
  }
  sink_printf(sink, LOG_LEVEL_INFO, "%llu sectors contains unknown data, %lu invalid files found %s.\n",
              (unsigned long long)sectors, marked, saved ? "but saved" : "and rejected");
}
