#include "carve/walk_memo.h"

#include <cstring>

#include "carve/fragment_reader.h"

// Enough for the look-back, which reaches at most ten extents back.
static const size_t MAX_STRETCHES = 32;
static const size_t MAX_REJECTED = 64;

void walk_memo_init(walk_memo *memo, uint32_t block_size)
{
  memo->block_size = block_size;
  memo->stretches.clear();
  memo->growing = -1;
  memo->clock = 0;
  memo->rejected.clear();
}

static void drop_stretch(walk_memo *memo, size_t index)
{
  memo->stretches.erase(memo->stretches.begin() + static_cast<std::ptrdiff_t>(index));
  if (memo->growing == static_cast<int>(index))
    memo->growing = -1;
  else if (memo->growing > static_cast<int>(index))
    memo->growing--;
}

uint64_t walk_memo_skip(walk_memo *memo, uint64_t offset, bool from_growing)
{
  for (size_t i = 0; i < memo->stretches.size(); i++) {
    quiet_stretch &stretch = memo->stretches[i];
    if (offset < stretch.first || offset >= stretch.last)
      continue;
    stretch.used = ++memo->clock;
    const uint64_t last = stretch.last;
    int kept = static_cast<int>(i);
    if (from_growing && memo->growing >= 0 && memo->growing != kept) {
      const quiet_stretch &came_from = memo->stretches[static_cast<size_t>(memo->growing)];
      if (came_from.first < stretch.first)
        stretch.first = came_from.first;
      const int dropped = memo->growing;
      drop_stretch(memo, static_cast<size_t>(dropped));
      if (dropped < kept)
        kept--;
    }
    memo->growing = kept;
    return last;
  }
  return offset;
}

void walk_memo_quiet(walk_memo *memo, uint64_t offset, bool from_growing)
{
  if (from_growing && memo->growing >= 0) {
    quiet_stretch &stretch = memo->stretches[static_cast<size_t>(memo->growing)];
    if (offset > stretch.last)
      stretch.last = offset;
    stretch.used = ++memo->clock;
    return;
  }
  // Back at the last block of a stretch after going on from it, or in a
  // stretch a walk with a file open left: the walk grows that one.
  for (size_t i = 0; i < memo->stretches.size(); i++) {
    if (offset >= memo->stretches[i].first && offset <= memo->stretches[i].last) {
      memo->growing = static_cast<int>(i);
      memo->stretches[i].used = ++memo->clock;
      return;
    }
  }
  if (memo->stretches.size() >= MAX_STRETCHES) {
    size_t oldest = 0;
    for (size_t i = 1; i < memo->stretches.size(); i++)
      if (memo->stretches[i].used < memo->stretches[oldest].used)
        oldest = i;
    drop_stretch(memo, oldest);
  }
  memo->stretches.push_back(quiet_stretch{offset, offset, ++memo->clock});
  memo->growing = static_cast<int>(memo->stretches.size() - 1);
}

void walk_memo_break(walk_memo *memo)
{
  memo->growing = -1;
}

void walk_memo_removed(walk_memo *memo, uint64_t from, uint64_t to)
{
  for (size_t i = memo->stretches.size(); i-- > 0;) {
    quiet_stretch &stretch = memo->stretches[i];
    const uint64_t end = stretch.last + (memo->block_size - 1);
    if (from > end || to < stretch.first)
      continue;
    // A file cut short leaves the blocks walked past its end to the space,
    // on the same block boundaries: those after the removed bytes stay quiet.
    if (from <= stretch.first && to < stretch.last) {
      const uint64_t cut = (to - stretch.first) / memo->block_size + 1;
      stretch.first += cut * memo->block_size;
      if (stretch.first <= stretch.last)
        continue;
    }
    drop_stretch(memo, i);
  }
}

void walk_memo_forget_stretches(walk_memo *memo)
{
  memo->stretches.clear();
  memo->growing = -1;
}

static void add_pointer(std::vector<uint64_t> *key, const void *pointer)
{
  key->push_back(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer)));
}

// Everything a final check answers from: the record's fields and the
// extents its reader covers, with their data flags.
static std::vector<uint64_t> final_check_key(const file_recovery *rec)
{
  std::vector<uint64_t> key;
  key.reserve(24);
  key.push_back(rec->location.start);
  add_pointer(&key, rec->stats);
  add_pointer(&key, rec->extension);
  add_pointer(&key, reinterpret_cast<const void *>(rec->block_check));
  add_pointer(&key, reinterpret_cast<const void *>(rec->final_check));
  add_pointer(&key, reinterpret_cast<const void *>(rec->rename_hook));
  key.push_back(static_cast<uint64_t>(rec->time));
  key.push_back(rec->file_size);
  key.push_back(rec->bytes_spanned);
  key.push_back(rec->min_filesize);
  key.push_back(rec->offset_error);
  key.push_back(rec->calculated_file_size);
  key.push_back(rec->location.data);
  key.push_back(rec->reader != nullptr ? 1 : 0);
  const size_t name_length = strnlen(rec->filename, sizeof(rec->filename));
  key.push_back(name_length);
  for (size_t i = 0; i < name_length; i += 8) {
    uint64_t word = 0;
    memcpy(&word, rec->filename + i, name_length - i < 8 ? name_length - i : 8);
    key.push_back(word);
  }
  // The reader reads nothing past the spanned bytes: the last extent counts
  // only up to them.
  if (rec->reader != nullptr && rec->header_extent != nullptr) {
    const disk_extent *head = rec->reader->head;
    uint64_t left = rec->bytes_spanned;
    for (const disk_extent *extent = rec->header_extent; extent != head && left != 0; extent = extent->next) {
      const uint64_t length = extent->end - extent->start + 1;
      const uint64_t taken = length < left ? length : left;
      key.push_back(extent->start);
      key.push_back(extent->start + taken - 1);
      key.push_back(extent->data);
      left -= taken;
    }
  }
  return key;
}

// Stands in for a final check whose rejection is remembered.
static void rejected_again(file_recovery *rec)
{
  rec->file_size = 0;
}

void walk_memo_final_check(walk_memo *memo, file_recovery *rec, bool (*remember)(void *user), void *user)
{
  std::vector<uint64_t> key = final_check_key(rec);
  for (const std::vector<uint64_t> &known : memo->rejected) {
    if (known == key) {
      rejected_again(rec);
      return;
    }
  }
  rec->final_check(rec);
  if (rec->file_size != 0 || !remember(user))
    return;
  if (memo->rejected.size() >= MAX_REJECTED)
    memo->rejected.erase(memo->rejected.begin());
  memo->rejected.push_back(std::move(key));
}
