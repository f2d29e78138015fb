// What a carving pass learnt on its way, so that a look-back that brings the
// walk over the same bytes in the same state does not do the same work again.
//
// Quiet stretches: runs of blocks, in walk order, where a probe with no file
// open finds no header (probed so, or probed again with the empty record
// where the walk had a file open). A header check sees the block's bytes
// and the empty open record only, so such a block stays quiet as long as the
// disk gives the same bytes and the block is still a block of the walk: only
// bytes leaving the search space (an accepted file) can change that. A walk
// that comes back into a stretch with no file open goes on from its last
// block, which it probes again so that the next block sees it as its
// previous one, as it did the first time.
//
// Rejected final checks: a final check answers from the record its header
// and block checks filled and from the bytes of the extents its reader
// covers; when a look-back brings back the same header with the same record
// over the same extents, the check would reject the file again.
#pragma once
#include <cstdint>
#include <vector>

#include "carve/file_recovery.h"

struct quiet_stretch {
  uint64_t first;  // block offsets, both quiet
  uint64_t last;
  uint64_t used;   // when it was last met, for eviction
};

struct walk_memo {
  uint32_t block_size = 0;
  std::vector<quiet_stretch> stretches;  // disjoint
  int growing = -1;        // the stretch the walk extends block by block, or -1
  uint64_t clock = 0;
  std::vector<std::vector<uint64_t>> rejected;  // keys of rejected final checks, oldest first
};

void walk_memo_init(walk_memo *memo, uint32_t block_size);

// The stretch in which the walk, arriving at `offset` with no file open, can
// go on from its last block: answers that block's offset and makes the
// stretch the growing one (merging the one the walk came straight from, when
// `from_growing`), or answers `offset` itself when no stretch holds blocks
// after it.
uint64_t walk_memo_skip(walk_memo *memo, uint64_t offset, bool from_growing);
// A probe with no file open finds no header at the block at `offset`;
// `from_growing` when the walk stepped to it straight from the growing
// stretch's last block.
void walk_memo_quiet(walk_memo *memo, uint64_t offset, bool from_growing);
// The walk's quiet run ended (a header, or a block not known quiet).
void walk_memo_break(walk_memo *memo);
// The bytes [from, to] left the search space: the blocks they touch are
// forgotten.
void walk_memo_removed(walk_memo *memo, uint64_t from, uint64_t to);
// A read came back short: what was learnt from it cannot be trusted again.
void walk_memo_forget_stretches(walk_memo *memo);

// The record's final check, or the rejection remembered for the same
// record over the same extents. `remember` is false when the answer must not
// be kept (a cancel reached the check).
void walk_memo_final_check(walk_memo *memo, file_recovery *rec, bool (*remember)(void *user), void *user);
