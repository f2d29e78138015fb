// The block walk shared by the block-size detection scan and the carving
// pass: one buffer holds the previous block followed by the block being
// probed and the rest of what was read from the disk, so consecutive blocks
// are served from memory, block checks see two blocks side by side, and no
// byte is read twice while the walk goes straight on.
#pragma once

#include <cstdint>

#include "carve/catalogue.h"
#include "carve/file_recovery.h"
#include "carve/fragment_reader.h"
#include "carve/signature.h"
#include "disk/io/disk_desc.h"
#include "disk/io/read_gate.h"

enum : uint32_t {
  CARVE_DISK_READ = 0x80000,    // 512 KiB per disk read
  CARVE_MIN_READ_SIZE = 65536,  // what a header check may look at
  // Walked bytes a refill keeps before the previous block: a file that ends
  // a little before the block where the walk read on sends the walk back
  // there, and those bytes are not read again.
  CARVE_WALK_HISTORY = 65536,
};
// What a header check may read from the probed block.
uint32_t header_read_size(uint32_t block_size);

// How much one disk read brings.
uint32_t read_chunk(uint32_t block_size);

// The format's non-zero maximum size is reached.
bool reached_maximum(const file_recovery &open);

// The buffer of a block walk and the two carving records it fills.
struct block_buffer {
  block_buffer(uint32_t block_size, const signature_index *index);
  ~block_buffer();
  block_buffer(const block_buffer &) = delete;
  block_buffer &operator=(const block_buffer &) = delete;
  // False when there was no memory for the buffer or its records: the walk
  // cannot start.
  bool ready() const { return memory != nullptr && open != nullptr && fresh != nullptr && idle != nullptr; }

  // Reads the next chunk at `offset` (the disk offset of `filled`), or the
  // whole sectors left before the end of the disk; what is not asked of the
  // disk reads as zeros, so no stale bytes are probed. The read is made inside
  // `gate`. Notes whether the disk gave less than was asked.
  void fill(disk_desc *disk, uint64_t offset, const read_gate *gate);

  // Moves on to the next block, at `to`, from the block at `from`. Going
  // straight on (`keep_previous` and `to` right after `from`) with a full read
  // size of the block in memory, nothing is read and false is answered; so
  // too for a jump forward to a block whose read size is in memory, which
  // then gets the block at `from` (or zeros) as its previous block in place.
  // Otherwise the previous block (or zeros for it after a jump) moves to the
  // head of the buffer, the next chunk is read and true is answered; going
  // straight on, up to CARVE_WALK_HISTORY walked bytes before the previous
  // block move with it, for a jump back.
  bool move_on(disk_desc *disk, uint64_t from, uint64_t to, bool keep_previous, const read_gate *gate);

  // After each finished file the walk jumps to where carving goes on: most
  // often back to the block after the file's end (the walk has looked a
  // block or two past it) or a little ahead. Those bytes are in the buffer
  // already and are not read again. Answers 0 when the block's read size is
  // in memory (the block stays where it is and its previous block is written
  // over the bytes before it, which are never a block again: `run_begin`
  // moves up to the block), 1 when what is in memory from the block on moved
  // to the buffer's head behind its previous block and the rest must be read
  // after it, or -1 when the block is not in memory.
  int jump_in_memory(uint64_t from, uint64_t to, bool keep_previous);

  // Zeroes what the last fill asked of the disk.
  void forget_last_fill();

  // An ext2 indirect block is no data of the open file: the previous block
  // takes its place, so that the block check sees the file's data side by
  // side.
  void replace_block_with_previous();

  // The header at the probed block, or null; none is looked for inside the
  // open file. `safe_headers_only` is the probe's flag.
  format_stats *probe_header(int safe_headers_only);

  // The probe, which also tells whether a keyed signature may lie in the
  // block: its bytes are there, a header was found, or the block was not
  // probed.
  format_stats *probe_header_noting(int safe_headers_only, bool *keyed_or_unknown);

  // The probe of a block known to hold no keyed signature's bytes.
  format_stats *probe_unkeyed_header(int safe_headers_only);

  // Whether a probe with no file open would find no header at the block,
  // where the probe with the open file found none: header checks may look at
  // the open file. Where no keyed signature's bytes lie (`keyed_bytes`
  // false), no keyed check runs whatever is open, so only the text kinds are
  // probed again.
  bool quiet_with_none_open(int safe_headers_only, bool keyed_bytes);

  // The open file has not reached the size its header declared: a header
  // found in the block is the file's own data and starts no file (cutting
  // the file there would lose it to its size check and splice its inner
  // pieces out as files of their own).
  bool short_of_declared_size() const;

  // Runs the open file's block check over the previous and the probed block,
  // inside `gate` when one is given, and adds the block to the file. True
  // when the file ends with it: by its block check or at its format's
  // maximum size.
  bool follow_open_file(const read_gate *gate);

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
  file_recovery *const idle;  // stays empty: the open record when no file is open
  uint32_t last_asked = 0;      // what the last fill asked of the disk
  bool last_read_short = false;  // and whether the disk gave less
  bool reads_whole = true;       // every fill so far got all it asked
  bool reusable = true;          // the bytes from the block on are the disk's, unchanged since read
  // What of the buffer the disk gave and nothing wrote over since: every
  // step that reads into the buffer, moves or overwrites bytes in it keeps it
  // exact, so the open file's final check may read from it.
  disk_view view{nullptr, 0, 0};

private:
  // The view keeps only what lies in [lo, hi).
  void view_clip(const unsigned char *lo, const unsigned char *hi);
  // After the `length` bytes at `from` moved to `to`.
  void view_moved(const unsigned char *from, size_t length, const unsigned char *to);
  // After [lo, hi) was written over: what follows it stays held, or else
  // what precedes it.
  void view_cut(const unsigned char *lo, const unsigned char *hi);
  // After `length` bytes from disk offset `offset` were read to `area`.
  void view_add(const unsigned char *area, uint64_t offset, uint64_t length);

  // True when the probed block is content of the open file rather than a
  // place to look for headers: too close to its header for its format, or
  // what its format's hook says follows the previous block (a tar member).
  bool inside_open_file() const;
  // What a probe found, when it is a format's header.
  static format_stats *header_or_null(format_stats *found);
};

// Steps `offset` one block on inside `extent`, or to the next extent's start
// when the block would leave it; answers the extent of the new offset (the
// head when the space ends).
disk_extent *next_block(disk_extent *extent, uint64_t *offset, uint32_t block_size);
