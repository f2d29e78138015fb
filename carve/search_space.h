// The search space: the disk byte ranges still to be carved, as a circular
// doubly linked list of extents with a bare head node. All offsets are
// absolute disk offsets; ranges are inclusive.
#pragma once
#include <cstdint>

struct disk_desc;
struct part_desc;
struct format_stats;

struct disk_extent {
  disk_extent *next;
  disk_extent *prev;
  uint64_t start;
  uint64_t end;          // last byte, inclusive
  format_stats *header;  // set when a header of that format was found at start
  uint32_t data;         // 1: the bytes belong to the file being carved
};

// The head of a search space is a bare extent that holds no bytes.
typedef disk_extent search_space;

// Poison links of an unlinked extent.
#define DISK_EXTENT_POISON_NEXT ((disk_extent *)0x100100)
#define DISK_EXTENT_POISON_PREV ((disk_extent *)0x200200)

void search_space_init(search_space *head);
bool search_space_empty(const search_space *head);
// Appends [start, end] as a new last extent (no mark, no data flag); null,
// the space unchanged, when there is no memory for it.
disk_extent *search_space_append(search_space *head, uint64_t start, uint64_t end);
// Unlinks one extent (poisoning its links) and frees it.
void disk_extent_unlink_free(disk_extent *extent);
// Unlinks and frees every extent; the head stays, empty.
void search_space_free(search_space *head);

// Appends the partition's range, cut to the disk's last byte; a partition of
// size 0, or one starting past the disk, adds nothing.
void search_space_from_partition(search_space *head, const disk_desc *disk, const part_desc *partition);

// Removes every byte of [start, end]. A cursor inside the removed bytes moves
// to the next remaining byte.
void search_space_cut(search_space *head, uint64_t start, uint64_t end, disk_extent **cursor_extent,
                      uint64_t *cursor_offset);
void search_space_remove(search_space *head, uint64_t start, uint64_t end);

// Records a header of `stats` at `offset` inside `extent`, splitting it when
// the offset is not its start; answers the extent that starts at `offset`,
// or null when there was no memory to split it.
disk_extent *search_space_mark_header(disk_extent *extent, uint64_t offset, format_stats *stats);
// Sets the data flag from `offset` to the extent's end (splitting when needed);
// answers the extent that starts at `offset`, or null when there was no
// memory to split it.
disk_extent *file_add_data(disk_extent *extent, uint64_t offset, uint32_t flag);

// Moves every extent's start up to the next k * block_size + offset % block_size.
void search_space_align(uint32_t block_size, search_space *head, uint64_t offset);
// Guesses the block size (and the blocks' offset) from the header marks.
uint32_t guess_blocksize_from_headers(const search_space *head, uint32_t sector_size, uint64_t *offset);

// Keeps the cursor and at most 10000 extents before it.
void search_space_trim_history(search_space *head, disk_extent *cursor);

// The last look-back answer of a run, so that carving cannot loop between two positions.
struct look_back_guard {
  bool answered;
  uint64_t start;
  uint64_t neighbour_end;
};

// Looks back at most 10 extents before the cursor for one with a header mark.
// Answers 0 and moves the cursor there, or -1 (nothing found, or the same
// header with the same neighbour as the last answer).
int prev_header_extent(search_space *head, disk_extent **cursor, uint64_t *offset, look_back_guard *guard);
// Forgets the last look-back answer; done at the start of every scan.
void reset_look_back_guard(look_back_guard *guard);
