// What the block-size detection scan learnt of every sector it probed: the
// sectors where the bytes of some keyed signature lie (whether its check then
// accepted or not), those where a probe with no file open finds a header, and
// those it did not probe. Where no keyed bytes lie only the zero-length
// signatures (the text kinds) can match, so the carving pass probes those
// alone there; where a probe with no file open finds nothing, a pass with no
// file open need not read the sector at all. The facts are the disk's bytes': they hold for any later
// pass over the same disk that sees the same bytes through a header window of
// the same size.
#pragma once
#include <cstddef>
#include <cstdint>

// What a sector may hold, as the detection scan saw it: flags.
enum : unsigned {
  SECTOR_KEYED = 1,      // the bytes of a keyed signature lie there (or it was not probed)
  SECTOR_CANDIDATE = 2,  // a probe with no file open may find a header there
};

struct keyed_sectors {
  uint64_t base;        // disk offset of the first sector covered
  uint64_t end;         // first byte past the covered sectors
  uint32_t sector_size;
  uint32_t read_size;   // the header window the facts were taken with
  // The sectors seen holding something, ascending: the sector number from
  // `base` shifted up by two bits, the SECTOR_* flags in the low two.
  uint64_t *matched;
  size_t count;
  size_t capacity;
  bool recording;
};

void keyed_sectors_init(keyed_sectors *map);
void keyed_sectors_free(keyed_sectors *map);
// Starts a record at `base` (empty, covering nothing yet).
void keyed_sectors_begin(keyed_sectors *map, uint64_t base, uint32_t sector_size, uint32_t read_size);
// The sector at `offset` was probed, or passed over unprobed (both flags),
// and `seen` holds the SECTOR_* flags it earned. The record covers
// everything up to it; it stops growing once it is large.
void keyed_sectors_note(keyed_sectors *map, uint64_t offset, unsigned seen);
// Ends the record: nothing past what was noted is known.
void keyed_sectors_end(keyed_sectors *map);

// Walks a record in disk order.
struct keyed_sectors_cursor {
  const keyed_sectors *map = nullptr;
  size_t next = 0;  // first matched entry not below the last sector asked about
  // The first candidate entry from `searched_from` on: no entry between is one.
  size_t searched_from = 0;
  size_t candidate = 0;
};
// True when the record knows no keyed signature's bytes lie at `offset`.
bool keyed_sectors_none_at(keyed_sectors_cursor *cursor, uint64_t offset);
// The first sector offset from `offset` on where the record saw a candidate
// of either kind, or the end of what it covers: a pass with no file open
// finds no header in between. `offset` itself when the record knows nothing
// of it.
uint64_t keyed_sectors_quiet_until(keyed_sectors_cursor *cursor, uint64_t offset);
