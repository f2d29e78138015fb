// What the block-size detection scan learnt of every sector it probed: the
// sectors where the bytes of some keyed signature lie (whether its check then
// accepted or not), and those it did not probe. Everywhere else in the
// stretch it covered only the zero-length signatures (the text kinds) can
// match, so the carving pass probes those alone there. The facts are the
// disk's bytes': they hold for any later pass over the same disk that sees
// the same bytes through a header window of the same size.
#pragma once
#include <cstddef>
#include <cstdint>

struct keyed_sectors {
  uint64_t base;        // disk offset of the first sector covered
  uint64_t end;         // first byte past the covered sectors
  uint32_t sector_size;
  uint32_t read_size;   // the header window the facts were taken with
  uint64_t *matched;    // sector numbers from `base`, ascending
  size_t count;
  size_t capacity;
  bool recording;
};

void keyed_sectors_init(keyed_sectors *map);
void keyed_sectors_free(keyed_sectors *map);
// Starts a record at `base` (empty, covering nothing yet).
void keyed_sectors_begin(keyed_sectors *map, uint64_t base, uint32_t sector_size, uint32_t read_size);
// The sector at `offset` was probed (`matched`: keyed bytes were there, or a
// header was found) or passed over unprobed (`matched` too). The record
// covers everything up to it; it stops growing once it is large.
void keyed_sectors_note(keyed_sectors *map, uint64_t offset, bool matched);
// Ends the record: nothing past what was noted is known.
void keyed_sectors_end(keyed_sectors *map);

// Walks a record in disk order.
struct keyed_sectors_cursor {
  const keyed_sectors *map;
  size_t next;  // first matched entry not below the last sector asked about
};
// True when the record knows no keyed signature's bytes lie at `offset`.
bool keyed_sectors_none_at(keyed_sectors_cursor *cursor, uint64_t offset);
