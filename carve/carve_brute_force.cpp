/*
 * Searches for a second fragment by trial: each candidate pair is laid out as a small search space
 * of two extents, and the record's own final check reads it through a fragment reader. The search
 * takes the longest first fragment and the nearest second one first, and stops at the first pair
 * accepted. The resulting join holds only offsets and lengths, from which the writer reads the
 * disk again. The rejected record is only copied, so every trial starts from the same state.
 */
#include "carve/carve_brute_force.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/message_sink.h"
#include "carve/fragment_reader.h"
#include "disk/io/disk_desc.h"

namespace {

enum { FIRST_FRAGMENT_TRIES = 4 };

// Runs the record's final check over the first fragment followed by the
// bytes from `second` to `second_end`; answers the size it settles on, 0
// when it rejects the pair or the file does not reach the second fragment.
uint64_t check_pair(disk_desc *disk, const file_recovery *rejected, uint64_t header, uint64_t first_length,
                    uint64_t second, uint64_t second_end)
{
  // A space or reader that cannot be built counts as a rejected pair.
  search_space trial;
  search_space_init(&trial);
  disk_extent *first = search_space_append(&trial, header, header + first_length - 1);
  disk_extent *last = search_space_append(&trial, second, second_end);
  fragment_reader *reader =
      first != nullptr && last != nullptr ? fragment_reader_new(&trial, trial.next, disk, nullptr, nullptr) : nullptr;
  if (reader == nullptr) {
    search_space_free(&trial);
    return 0;
  }
  first->data = 1;
  last->data = 1;
  file_recovery rec;
  copy_file_recovery(&rec, rejected);
  // Extent ends are inclusive, hence the 1. The file is first taken to run to the end of the
  // second extent, and the final check may shorten it.
  rec.file_size = first_length + (second_end - second + 1);
  rec.bytes_spanned = rec.file_size;
  rec.offset_error = 0;
  rec.reader = reader;
  fragment_reader_set_length(rec.reader, rec.bytes_spanned);
  fragment_reader_compute_end(rec.reader);
  rec.final_check(&rec);
  // The reader was built over `trial`, so it goes before the space does, and the pointer is
  // cleared before the record is reset.
  fragment_reader_free(rec.reader);
  rec.reader = nullptr;
  const uint64_t size = rec.file_size > first_length ? rec.file_size : 0;
  reset_file_recovery(&rec);
  search_space_free(&trial);
  return size;
}

}  // namespace

bool brute_force_find(disk_desc *disk, search_space *space, const file_recovery *rejected, uint64_t header,
                      uint32_t block_size, uint64_t budget, brute_force_join *join)
{
  if (rejected->final_check == nullptr || rejected->offset_error == 0 || block_size == 0)
    return false;
  // Rounds down to the start of the failing block, which is itself left out. An error at 10000
  // with 4096-byte blocks gives 8192, so first lengths of 8192 and 4096 are tried; the next would
  // be empty and ends the loop.
  const uint64_t failed_block = rejected->offset_error / block_size * block_size;
  for (unsigned int back = 0; back < FIRST_FRAGMENT_TRIES; back++) {
    if (failed_block < (uint64_t)back * block_size + block_size)
      break;
    const uint64_t first_length = failed_block - (uint64_t)back * block_size;
    const uint64_t first_end = header + first_length;
    // The second fragment starts at least one block after the first: the
    // bytes right after it are what the check refused.
    for (disk_extent *e = space->next; e != space; e = e->next) {
      if (e->end <= first_end)
        continue;
      // With 4096-byte blocks and a budget of 4 MiB, one unbroken extent gives at most 1024 starts
      // for each first length.
      uint64_t start = e->start > first_end + block_size ? e->start : first_end + block_size;
      for (; start <= e->end && start - first_end <= budget; start += block_size) {
        const uint64_t size = check_pair(disk, rejected, header, first_length, start, e->end);
        if (size != 0) {
          *join = {header, first_length, start, size};
          return true;
        }
      }
      // Relies on the extents being in ascending disk order: once the budget is passed, later ones
      // lie further off still.
      if (start - first_end > budget)
        break;
    }
  }
  return false;
}

// `block_size` must not be zero, or the loop would never advance. An existing file at `path` is
// emptied on opening.
int brute_force_write(disk_desc *disk, const brute_force_join *join, uint32_t block_size, const char *path,
                      const message_sink *messages)
{
  FILE *out = fopen(path, "wb");
  if (out == nullptr) {
    sink_printf(messages, LOG_LEVEL_ERROR, "Brute Force : Cannot create file %s: %s\n", path, strerror(errno));
    return -1;
  }
  std::vector<unsigned char> block(block_size);
  bool ok = true;
  for (uint64_t done = 0; ok && done < join->file_size;) {
    const uint64_t at =
        done < join->first_length ? join->header + done : join->second_start + (done - join->first_length);
    // A piece stops at the end of the file and at the end of the first fragment, so no read spans
    // both. With a first length of 8192 and a size of 10000, the pieces are 4096, 4096 and then
    // 1808 from `second_start`.
    uint64_t n = join->file_size - done < block_size ? join->file_size - done : block_size;
    if (done < join->first_length && join->first_length - done < n)
      n = join->first_length - done;
    // Bytes the read does not fill go out as zeros, not as leftovers of the piece before.
    memset(block.data(), 0, block_size);
    disk->pread(disk, block.data(), (unsigned int)n, at);
    ok = fwrite(block.data(), 1, (size_t)n, out) == n;
    done += n;
  }
  // Buffered data may only reach the file on closing, so a failure here also counts as a failed
  // write.
  if (fclose(out) != 0)
    ok = false;
  if (!ok) {
    sink_printf(messages, LOG_LEVEL_ERROR, "Cannot write to file %s:%s\n", path, strerror(errno));
    remove(path);
    return -1;
  }
  return 0;
}
