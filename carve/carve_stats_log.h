// What a text-mode carving run tells about its formats and about the bytes
// it could not place, to the run's message sink.
#pragma once
#include <cstdint>

#include "base/message_sink.h"
#include "carve/catalogue.h"
#include "carve/search_space.h"

// "<extension>: <recovered>/<total> recovered" for every format a header of
// which was met, in the array's order, then the total of files found.
void log_format_stats(const format_stats *stats, const message_sink *sink);
// The same, the formats that recovered most first.
void log_format_stats_sorted(const format_stats *stats, const message_sink *sink);

// The extents left in the search space: with `verbose`, one line each in
// sectors with the format whose header is marked there ("* " before the
// cursor's); then how many sectors that is and how many headers led to no
// file, which were saved (`saved`) or rejected.
void log_unknown_data(const search_space *head, const disk_extent *cursor, uint32_t sector_size, bool saved,
                      int verbose, const message_sink *sink);
