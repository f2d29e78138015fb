// One carving run's own state: the format list with its enable words, the
// statistics array, the signature index built from it and the look-back
// guard. Nothing of a run is process-wide, so two runs (or a run and a
// preview decoding a picture) never meet. The format handlers reach the run
// through the `run` field of the statistics entry they are handed.
#pragma once
#include <cstdint>

#include "base/message_sink.h"
#include "carve/catalogue.h"
#include "carve/keyed_sectors.h"
#include "carve/search_space.h"
#include "carve/signature.h"

struct carve_run {
  format_enable_entry *enables;  // the run's list, ended by {0, null}
  unsigned int enables_size;     // entries allocated, the end marker included
  format_stats *stats;           // built by carve_run_start
  signature_index index;
  look_back_guard look_back;
  keyed_sectors keyed;  // left by the run's first block-size detection scan
  message_sink messages;  // what the run has to say; left zero, it is discarded
  // An allocation failed while the list or the index was built: a run that
  // would miss formats or signatures does not carve.
  bool short_of_memory;
};

void carve_run_init(carve_run *run);
// Frees the list, the statistics and the index.
void carve_run_free(carve_run *run);

// Makes the run's list that of `kind`, each format at its default enable;
// the text formats sit out on a partition larger than 4 GiB.
void carve_run_choose_list(carve_run *run, format_list_kind kind, uint64_t partition_size);
// Makes the run's list the given formats (count of them), all enabled.
void carve_run_set_formats(carve_run *run, const format_descriptor *const *formats, unsigned int count);
// Puts `substitute` in the place of `replaced` in the run's list (test formats).
void carve_run_substitute(carve_run *run, const format_descriptor *replaced, const format_descriptor *substitute);

// Builds the statistics of the enabled formats, registers and indexes their
// signatures and forgets the look-back answer: the run is ready to carve.
// Null when the run is short of memory.
format_stats *carve_run_start(carve_run *run);
// The same, but the signatures are left pending (not indexed).
format_stats *carve_run_start_pending(carve_run *run);

// The run of a statistics entry, or null.
inline carve_run *carve_run_of(const format_stats *stats)
{
  return stats != nullptr ? stats->run : nullptr;
}

// The sink of the run a statistics entry belongs to, or null (discard).
inline const message_sink *carve_messages(const format_stats *stats)
{
  const carve_run *run = carve_run_of(stats);
  return run != nullptr ? &run->messages : nullptr;
}
