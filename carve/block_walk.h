// The block walk shared by the block-size detection scan and the carving
// pass: one buffer holds the previous block followed by the block being
// probed and the rest of what was read from the disk, so consecutive blocks
// are served from memory, block checks see two blocks side by side, and no
// byte is read twice while the walk goes straight on.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "carve/catalogue.h"
#include "carve/file_recovery.h"
#include "carve/fragment_reader.h"
#include "carve/signature.h"
#include "disk/alloc.h"
#include "disk/disk_desc.h"

enum : uint32_t {
  CARVE_DISK_READ = 0x80000,    // 512 KiB per disk read
  CARVE_MIN_READ_SIZE = 65536,  // what a header check may look at
};
// What a header check may read from the probed block.
inline uint32_t header_read_size(uint32_t block_size)
{
  return block_size > CARVE_MIN_READ_SIZE ? block_size : CARVE_MIN_READ_SIZE;
}

// How much one disk read brings.
inline uint32_t read_chunk(uint32_t block_size)
{
  const uint32_t read_size = header_read_size(block_size);
  return read_size > CARVE_DISK_READ ? read_size : CARVE_DISK_READ;
}

// The format's non-zero maximum size is reached.
inline bool reached_maximum(const file_recovery &open)
{
  const uint64_t maximum = open.stats->descriptor->max_filesize;
  return maximum > 0 && open.file_size >= maximum;
}

// The buffer of a block walk and the two carving records it fills.
struct block_buffer {
  block_buffer(uint32_t block_size, const signature_index *index)
      : index(index),
        block_size(block_size),
        read_size(header_read_size(block_size)),
        chunk(read_chunk(block_size)),
        // On a page, so that the usual refill lands on one.
        memory(static_cast<unsigned char *>(checked_malloc_pages(block_size + read_size + chunk))),
        start(memory),
        previous(start),
        block(start + block_size),
        filled(block),
        run_begin(block),
        open(static_cast<file_recovery *>(checked_malloc(sizeof(file_recovery)))),
        fresh(static_cast<file_recovery *>(checked_malloc(sizeof(file_recovery))))
  {
    reset_file_recovery(open);
    reset_file_recovery(fresh);
  }
  ~block_buffer()
  {
    free(fresh);
    free(open);
    free(memory);
  }
  block_buffer(const block_buffer &) = delete;
  block_buffer &operator=(const block_buffer &) = delete;

  // Reads the next chunk at `offset` (the disk offset of `filled`), or the
  // whole sectors left before the end of the disk; what is not asked of the
  // disk reads as zeros, so no stale bytes are probed. `gate`, when given, is
  // held around the read. Notes whether the disk gave less than was asked.
  void fill(disk_desc *disk, uint64_t offset, void (*gate)(int))
  {
    const uint32_t sector_size = disk_sector_size(disk);
    uint64_t length = chunk;
    if (offset >= disk->real_size) {
      length = 0;
    } else if (disk->real_size - offset < chunk) {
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
      if (gate != nullptr)
        gate(1);
      got = disk->pread(disk, area, static_cast<unsigned int>(length), offset);
      if (gate != nullptr)
        gate(0);
    }
    last_read_short = got != static_cast<int>(last_asked);
    if (got > 0)
      view_add(area, offset, got < static_cast<int>(length) ? static_cast<uint64_t>(got) : length);
  }

  // Moves on to the next block, at `to`, from the block at `from`. Going
  // straight on (`keep_previous` and `to` right after `from`) with a full read
  // size of the block in memory, nothing is read and false is answered; so
  // too for a jump forward to a block whose read size is in memory, which
  // then gets the block at `from` (or zeros) as its previous block in place.
  // Otherwise the previous block (or zeros for it after a jump) moves to the
  // head of the buffer, the next chunk is read and true is answered.
  bool move_on(disk_desc *disk, uint64_t from, uint64_t to, bool keep_previous, void (*gate)(int))
  {
    previous += block_size;
    block += block_size;
    const bool in_memory = filled >= block && static_cast<uint64_t>(filled - block) >= read_size;
    const bool straight_on = keep_previous && to == from + block_size;
    if (in_memory && straight_on)
      return false;
    if (!straight_on && reusable) {
      const int answer = jump_in_memory(from, to, keep_previous);
      if (answer == 0)
        return false;
      if (answer == 1) {
        fill(disk, to + static_cast<uint64_t>(filled - block), gate);
        return true;
      }
    }
    uint64_t read_at = to;
    if (straight_on) {
      // The previous block, the block and what was read after it stay, and
      // the read goes on after them.
      read_at = to + static_cast<uint64_t>(filled - block);
      const size_t kept = static_cast<size_t>(filled - previous);
      memmove(start, previous, kept);
      view_moved(previous, kept, start);
      run_begin = start + (run_begin > previous ? run_begin - previous : 0);
      filled = start + kept;
    } else {
      if (keep_previous)
        memmove(start, previous, block_size);
      else
        memset(start, 0, block_size);
      filled = start + block_size;
      run_begin = filled;
      view = disk_view{nullptr, 0, 0};
    }
    previous = start;
    block = start + block_size;
    fill(disk, read_at, gate);
    return true;
  }

  // After each finished file the walk jumps to where carving goes on: most
  // often back to the block after the file's end (the walk has looked a
  // block or two past it) or a little ahead. Those bytes are in the buffer
  // already and are not read again. Answers 0 when the block's read size is
  // in memory (the block stays where it is and its previous block is written
  // over the bytes before it, which are never a block again: `run_begin`
  // moves up to the block), 1 when what is in memory from the block on moved
  // to the buffer's head behind its previous block and the rest must be read
  // after it, or -1 when the block is not in memory.
  int jump_in_memory(uint64_t from, uint64_t to, bool keep_previous)
  {
    unsigned char *const was = block - block_size;  // the block at `from`
    unsigned char *at;
    if (to >= from) {
      if (to - from > static_cast<uint64_t>(filled - was))
        return -1;
      at = was + (to - from);
    } else {
      const uint64_t back = from - to;
      if (keep_previous || back > static_cast<uint64_t>(was - run_begin) ||
          back > static_cast<uint64_t>(was - (start + block_size)))
        return -1;
      at = was - back;
    }
    if (static_cast<uint64_t>(filled - at) >= read_size) {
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

  // Zeroes what the last fill asked of the disk.
  void forget_last_fill()
  {
    memset(filled - chunk, 0, last_asked);
    view_cut(filled - chunk, filled - chunk + last_asked);
  }

  // An ext2 indirect block is no data of the open file: the previous block
  // takes its place, so that the block check sees the file's data side by
  // side.
  void replace_block_with_previous()
  {
    memcpy(block, previous, block_size);
    reusable = false;
    view_cut(block, block + block_size);
  }

  // The header at the probed block, or null; none is looked for inside the
  // open file. `safe_headers_only` is the probe's flag.
  format_stats *probe_header(int safe_headers_only)
  {
    if (inside_open_file())
      return nullptr;
    format_stats *found = probe_signatures(index, block, read_size, safe_headers_only, open, fresh);
    return found != nullptr && found->descriptor != nullptr ? found : nullptr;
  }

  // The detection scan's probe, which also tells whether a keyed signature
  // may lie in the block: its bytes are there, a header was found, or the
  // block was not probed.
  format_stats *probe_header_noting(int safe_headers_only, bool *keyed_or_unknown)
  {
    *keyed_or_unknown = true;
    if (inside_open_file())
      return nullptr;
    bool keyed = false;
    format_stats *found = probe_signatures_noting(index, block, read_size, safe_headers_only, open, fresh, &keyed);
    *keyed_or_unknown = keyed || found != nullptr;
    return found != nullptr && found->descriptor != nullptr ? found : nullptr;
  }

  // The probe of a block known to hold no keyed signature's bytes.
  format_stats *probe_unkeyed_header(int safe_headers_only)
  {
    if (inside_open_file())
      return nullptr;
    format_stats *found = probe_unkeyed_signatures(index, block, read_size, safe_headers_only, open, fresh);
    return found != nullptr && found->descriptor != nullptr ? found : nullptr;
  }

  // Runs the open file's block check over the previous and the probed block,
  // inside `gate` when one is given, and adds the block to the file. True
  // when the file ends with it: by its block check or at its format's
  // maximum size.
  bool follow_open_file(void (*gate)(int))
  {
    int answer = BLOCK_CONTINUE;
    if (open->block_check != nullptr) {
      if (gate != nullptr)
        gate(1);
      answer = open->block_check(previous, 2 * block_size, open);
      if (gate != nullptr)
        gate(0);
    }
    open->file_size += block_size;
    open->bytes_spanned += block_size;
    return answer == BLOCK_END || reached_maximum(*open);
  }

  const signature_index *const index;
  const uint32_t block_size;
  const uint32_t read_size;
  const uint32_t chunk;
  unsigned char *const memory;
  unsigned char *const start;
  unsigned char *previous;
  unsigned char *block;
  unsigned char *filled;     // end of the bytes read so far
  unsigned char *run_begin;  // from here to `filled` the buffer holds consecutive disk bytes
  file_recovery *const open;
  file_recovery *const fresh;
  uint32_t last_asked = 0;      // what the last fill asked of the disk
  bool last_read_short = false;  // and whether the disk gave less
  bool reusable = true;          // the bytes from the block on are the disk's, unchanged since read
  // What of the buffer the disk gave and nothing wrote over since: every
  // step that reads into the buffer, moves or overwrites bytes in it keeps it
  // exact, so the open file's final check may read from it.
  disk_view view{nullptr, 0, 0};

private:
  // The view keeps only what lies in [lo, hi).
  void view_clip(const unsigned char *lo, const unsigned char *hi)
  {
    const unsigned char *begin = view.length != 0 && view.bytes > lo ? view.bytes : lo;
    const unsigned char *end = view.length != 0 && view.bytes + view.length < hi ? view.bytes + view.length : hi;
    if (view.length == 0 || begin >= end) {
      view = disk_view{nullptr, 0, 0};
      return;
    }
    view.offset += static_cast<uint64_t>(begin - view.bytes);
    view.bytes = begin;
    view.length = static_cast<uint64_t>(end - begin);
  }
  // After the `length` bytes at `from` moved to `to`.
  void view_moved(const unsigned char *from, size_t length, const unsigned char *to)
  {
    view_clip(from, from + length);
    if (view.length != 0)
      view.bytes = to + (view.bytes - from);
  }
  // After [lo, hi) was written over: what follows it stays held, or else
  // what precedes it.
  void view_cut(const unsigned char *lo, const unsigned char *hi)
  {
    if (view.length == 0 || hi <= view.bytes || lo >= view.bytes + view.length)
      return;
    if (hi < view.bytes + view.length)
      view_clip(hi, view.bytes + view.length);
    else
      view_clip(view.bytes, lo);
  }
  // After `length` bytes from disk offset `offset` were read to `area`.
  void view_add(const unsigned char *area, uint64_t offset, uint64_t length)
  {
    if (view.length != 0 && view.bytes + view.length == area && view.offset + view.length == offset)
      view.length += length;
    else
      view = disk_view{area, offset, length};
  }

  // True when the probed block is content of the open file rather than a
  // place to look for headers: too close to its header for its format, or
  // what its format's hook says follows the previous block (a tar member).
  bool inside_open_file() const
  {
    if (open->stats == nullptr)
      return false;
    const format_descriptor *descriptor = open->stats->descriptor;
    if (descriptor->min_header_distance > 0 && open->file_size <= descriptor->min_header_distance)
      return true;
    return descriptor->content_follows != nullptr && descriptor->content_follows(open, previous, block_size);
  }
};

// Steps `offset` one block on inside `extent`, or to the next extent's start
// when the block would leave it; answers the extent of the new offset (the
// head when the space ends).
inline disk_extent *next_block(disk_extent *extent, uint64_t *offset, uint32_t block_size)
{
  if (extent->end - *offset >= block_size) {
    *offset += block_size;
    return extent;
  }
  extent = extent->next;
  *offset = extent->start;
  return extent;
}

