// Every step that reads into the buffer, moves or overwrites bytes in it
// also adjusts `view`, so what a final check reads from memory is always the
// disk's own bytes.
#include "carve/block_walk.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"

// A 4096-byte block gives 65536 and a 131072-byte block gives its own size, so the result is never
// below one block. `move_on` leans on this: from a block whose full read size is in memory, one
// step on cannot pass `filled`.
uint32_t header_read_size(uint32_t block_size)
{
  return block_size > CARVE_MIN_READ_SIZE ? block_size : CARVE_MIN_READ_SIZE;
}

// At least one read size, so a single fill is enough to probe a block whatever was left before it:
// 524288 for 4096-byte blocks, 1 MiB for 1 MiB blocks.
uint32_t read_chunk(uint32_t block_size)
{
  const uint32_t read_size = header_read_size(block_size);
  return read_size > CARVE_DISK_READ ? read_size : CARVE_DISK_READ;
}

// A maximum of 0 means no limit. The record must have its `stats` set, since they are read without
// a check.
bool reached_maximum(const file_recovery &open)
{
  const uint64_t maximum = open.stats->descriptor->max_filesize;
  return maximum > 0 && open.file_size >= maximum;
}

// The sizes must stay declared before `memory`, whose initializer uses them. The sum covers the
// fullest refill: the history, the previous block, less than one read size left from the block on,
// and a new chunk. Nothing is read yet, so `filled` equals `block`.
block_buffer::block_buffer(uint32_t block_size, const signature_index *index)
    : index(index),
      block_size(block_size),
      read_size(header_read_size(block_size)),
      chunk(read_chunk(block_size)),
      // On a page, so that the usual refill lands on one.
      memory(static_cast<unsigned char *>(checked_malloc_pages(CARVE_WALK_HISTORY + block_size + read_size + chunk))),
      start(memory),
      previous(start),
      block(start + block_size),
      filled(block),
      run_begin(block),
      open(static_cast<file_recovery *>(checked_malloc(sizeof(file_recovery)))),
      fresh(static_cast<file_recovery *>(checked_malloc(sizeof(file_recovery)))),
      idle(static_cast<file_recovery *>(checked_malloc(sizeof(file_recovery))))
{
  if (ready()) {
    reset_file_recovery(open);
    reset_file_recovery(fresh);
    reset_file_recovery(idle);
  }
}

block_buffer::~block_buffer()
{
  free(idle);
  free(fresh);
  free(open);
  free(memory);
}

// `filled` moves by a whole chunk even when the disk has less to give, so the walk can run past
// the end of the disk on zeros.
void block_buffer::fill(disk_desc *disk, uint64_t offset, const read_gate *gate)
{
  const uint32_t sector_size = disk_sector_size(disk);
  uint64_t length = chunk;
  if (offset >= disk->real_size) {
    length = 0;
  } else if (disk->real_size - offset < chunk) {
    // The tail is cut to whole sectors: with 512-byte sectors, 1300 bytes left ask for 1024. Less
    // than one sector is asked for as it is.
    const uint64_t left = disk->real_size - offset;
    length = left >= sector_size ? left - left % sector_size : left;
  }
  unsigned char *area = filled;
  filled += chunk;
  reusable = true;
  last_asked = static_cast<uint32_t>(length);
  if (length < chunk)
    memset(area + length, 0, chunk - length);
  int got = 0;
  if (length != 0) {
    read_gate_enter(gate);
    got = disk->pread(disk, area, static_cast<unsigned int>(length), offset);
    read_gate_leave(gate);
  }
  // Past the end of the disk nothing is asked and nothing is got, which does not count as short.
  // One short read clears `reads_whole` for good, and later refills then keep no history.
  last_read_short = got != static_cast<int>(last_asked);
  reads_whole = reads_whole && !last_read_short;
  if (got > 0)
    view_add(area, offset, got < static_cast<int>(length) ? static_cast<uint64_t>(got) : length);
}

bool block_buffer::move_on(disk_desc *disk, uint64_t from, uint64_t to, bool keep_previous, const read_gate *gate)
{
  previous += block_size;
  block += block_size;
  // The first test keeps the subtraction from wrapping when cast to unsigned.
  const bool in_memory = filled >= block && static_cast<uint64_t>(filled - block) >= read_size;
  const bool straight_on = keep_previous && to == from + block_size;
  if (in_memory && straight_on)
    return false;
  if (!straight_on && reusable) {
    const int answer = jump_in_memory(from, to, keep_previous);
    if (answer == 0)
      return false;
    if (answer == 1) {
      // The bytes kept from the block on are already in place, so the read starts at the disk
      // offset just after them.
      fill(disk, to + static_cast<uint64_t>(filled - block), gate);
      return true;
    }
  }
  uint64_t read_at = to;
  if (straight_on) {
    // The previous block, the block and what was read after it stay, and
    // the read goes on after them. So do the walked bytes before them while
    // they are all the disk gave there: every read whole, none written over.
    read_at = to + static_cast<uint64_t>(filled - block);
    // With 4096-byte blocks and `previous` 100000 bytes past `run_begin`, the move starts 65536
    // bytes before `previous`; with only 20000 bytes between them it starts at `run_begin`.
    const unsigned char *first = previous;
    if (reads_whole && reusable && run_begin <= previous)
      first = static_cast<size_t>(previous - run_begin) > CARVE_WALK_HISTORY ? previous - CARVE_WALK_HISTORY : run_begin;
    const size_t history = static_cast<size_t>(previous - first);
    const size_t kept = static_cast<size_t>(filled - first);
    memmove(start, first, kept);
    view_moved(first, kept, start);
    // Has to be worked out before `filled` and the block pointers change, as `first` is an address
    // in the old layout.
    run_begin = start + (run_begin > first ? run_begin - first : 0);
    filled = start + kept;
    previous = start + history;
    block = previous + block_size;
    fill(disk, read_at, gate);
    return true;
  } else {
    if (keep_previous)
      memmove(start, previous, block_size);
    else
      memset(start, 0, block_size);
    filled = start + block_size;
    run_begin = filled;
    // Only the copied previous block is left, and it need not adjoin the new read on disk, so the
    // view starts again empty.
    view = disk_view{nullptr, 0, 0};
  }
  previous = start;
  block = start + block_size;
  fill(disk, read_at, gate);
  return true;
}

int block_buffer::jump_in_memory(uint64_t from, uint64_t to, bool keep_previous)
{
  // `move_on` has already stepped both pointers one block on, hence the step back.
  unsigned char *const was = block - block_size;  // the block at `from`
  unsigned char *at;
  if (to >= from) {
    if (to - from > static_cast<uint64_t>(filled - was))
      return -1;
    at = was + (to - from);
  } else {
    // Going back needs room for a previous block before the target, inside the buffer. With
    // 4096-byte blocks and `was` at `start` + 20480, a jump back of 8192 lands at `start` + 12288
    // and zeroes the 4096 bytes before it. No refusal here has changed a byte.
    const uint64_t back = from - to;
    if (keep_previous || back > static_cast<uint64_t>(was - run_begin) ||
        back > static_cast<uint64_t>(was - (start + block_size)))
      return -1;
    at = was - back;
  }
  if (static_cast<uint64_t>(filled - at) >= read_size) {
    // The two ranges overlap when the jump is shorter than two blocks, so this has to be a
    // memmove.
    if (keep_previous)
      memmove(at - block_size, was, block_size);
    else
      memset(at - block_size, 0, block_size);
    view_cut(at - block_size, at);
    previous = at - block_size;
    block = at;
    run_begin = at;
    return 0;
  }
  if (to < from)
    return -1;
  // `was` lies after the buffer's first block, so it is copied before the
  // bytes from `at` move down over it.
  if (keep_previous)
    memmove(start, was, block_size);
  else
    memset(start, 0, block_size);
  // The copy in the first block is not at the disk offset the view would give it, so it is cut out
  // before the kept bytes move in behind it.
  view_cut(start, start + block_size);
  const size_t kept = static_cast<size_t>(filled - at);
  memmove(start + block_size, at, kept);
  view_moved(at, kept, start + block_size);
  previous = start;
  block = start + block_size;
  run_begin = block;
  filled = block + kept;
  return 1;
}

// The last fill's area is the final chunk before `filled`, and the part not asked for is zero
// already. `filled` stays, so the walk goes on over zeros there.
void block_buffer::forget_last_fill()
{
  memset(filled - chunk, 0, last_asked);
  view_cut(filled - chunk, filled - chunk + last_asked);
}

// The block no longer holds its own disk bytes, so jumps within memory are off until the next fill
// sets `reusable` again.
void block_buffer::replace_block_with_previous()
{
  memcpy(block, previous, block_size);
  reusable = false;
  view_cut(block, block + block_size);
}

format_stats *block_buffer::header_or_null(format_stats *found)
{
  return found != nullptr && found->descriptor != nullptr ? found : nullptr;
}

format_stats *block_buffer::probe_header(int safe_headers_only)
{
  if (inside_open_file())
    return nullptr;
  return header_or_null(probe_signatures(index, block, read_size, safe_headers_only, open, fresh));
}

// The flag starts as true, so a block skipped inside the open file answers "unknown". It is set
// from the raw find, before a find without a descriptor is turned into null.
format_stats *block_buffer::probe_header_noting(int safe_headers_only, bool *keyed_or_unknown)
{
  *keyed_or_unknown = true;
  if (inside_open_file())
    return nullptr;
  bool keyed = false;
  format_stats *found = probe_signatures_noting(index, block, read_size, safe_headers_only, open, fresh, &keyed);
  *keyed_or_unknown = keyed || found != nullptr;
  return header_or_null(found);
}

format_stats *block_buffer::probe_unkeyed_header(int safe_headers_only)
{
  if (inside_open_file())
    return nullptr;
  return header_or_null(probe_unkeyed_signatures(index, block, read_size, safe_headers_only, open, fresh));
}

// `idle` stands in for the open record. `fresh` is written over, so a header found earlier must
// have been taken from it before this call.
bool block_buffer::quiet_with_none_open(int safe_headers_only, bool keyed_bytes)
{
  if (inside_open_file())
    return false;
  // What this probe leaves in `fresh` is never taken: the walk found no header.
  format_stats *found = keyed_bytes ? probe_signatures(index, block, read_size, safe_headers_only, idle, fresh)
                                    : probe_unkeyed_signatures(index, block, read_size, safe_headers_only, idle, fresh);
  return header_or_null(found) == nullptr;
}

// The check gets one range of two blocks, which works because `block` directly follows `previous`.
// It runs before the sizes grow, so it sees the file without the probed block; that block is added
// even when the check ends the file.
bool block_buffer::follow_open_file(const read_gate *gate)
{
  int answer = BLOCK_CONTINUE;
  if (open->block_check != nullptr) {
    read_gate_enter(gate);
    answer = open->block_check(previous, 2 * block_size, open);
    read_gate_leave(gate);
  }
  open->file_size += block_size;
  open->bytes_spanned += block_size;
  return answer == BLOCK_END || reached_maximum(*open);
}

void block_buffer::view_clip(const unsigned char *lo, const unsigned char *hi)
{
  const unsigned char *begin = view.length != 0 && view.bytes > lo ? view.bytes : lo;
  const unsigned char *end = view.length != 0 && view.bytes + view.length < hi ? view.bytes + view.length : hi;
  if (view.length == 0 || begin >= end) {
    view = disk_view{nullptr, 0, 0};
    return;
  }
  // Uses the old `view.bytes`, so it comes before that is replaced.
  view.offset += static_cast<uint64_t>(begin - view.bytes);
  view.bytes = begin;
  view.length = static_cast<uint64_t>(end - begin);
}

// Bytes outside the moved range are dropped from the view. The disk offset stays, since the same
// bytes only changed address.
void block_buffer::view_moved(const unsigned char *from, size_t length, const unsigned char *to)
{
  view_clip(from, from + length);
  if (view.length != 0)
    view.bytes = to + (view.bytes - from);
}

// The view is one run and cannot hold a hole. Cutting 40 to 60 out of 0 to 100 keeps 60 to 100;
// cutting 80 to 100 keeps 0 to 80.
void block_buffer::view_cut(const unsigned char *lo, const unsigned char *hi)
{
  if (view.length == 0 || hi <= view.bytes || lo >= view.bytes + view.length)
    return;
  if (hi < view.bytes + view.length)
    view_clip(hi, view.bytes + view.length);
  else
    view_clip(view.bytes, lo);
}

// Grows the view only when the new bytes follow it both in memory and on disk; otherwise the
// newest read replaces it.
void block_buffer::view_add(const unsigned char *area, uint64_t offset, uint64_t length)
{
  if (view.length != 0 && view.bytes + view.length == area && view.offset + view.length == offset)
    view.length += length;
  else
    view = disk_view{area, offset, length};
}

bool block_buffer::inside_open_file() const
{
  if (open->stats == nullptr)
    return false;
  const format_descriptor *descriptor = open->stats->descriptor;
  // The bound is inclusive: with a distance of 512, a file of 512 bytes still counts as inside.
  if (descriptor->min_header_distance > 0 && open->file_size <= descriptor->min_header_distance)
    return true;
  return descriptor->content_follows != nullptr && descriptor->content_follows(open, previous, block_size);
}

// A declared size of 0 is never short, as the sizes are unsigned.
bool block_buffer::short_of_declared_size() const
{
  return open->stats != nullptr && open->file_size < open->declared_size;
}

// `end` is the extent's last byte, and `*offset` must not lie past it. From 0 with an end of 8191,
// one step gives 4096 and the next leaves the extent. At the list head the offset means nothing,
// so callers compare the extent first.
disk_extent *next_block(disk_extent *extent, uint64_t *offset, uint32_t block_size)
{
  if (extent->end - *offset >= block_size) {
    *offset += block_size;
    return extent;
  }
  extent = extent->next;
  *offset = extent->start;
  return extent;
}
