// Joining a file found in two fragments: the bytes from its header up to
// where its final check failed, and a second run of blocks further on that,
// appended to them, makes the check pass.
#pragma once
#include <cstdint>

#include "carve/file_recovery.h"
#include "carve/search_space.h"

struct disk_desc;
struct message_sink;

// How far past the first fragment the second is looked for.
static const uint64_t BRUTE_FORCE_BUDGET = 4ULL << 20;

struct brute_force_join {
  uint64_t header;        // disk offset of the file's first byte
  uint64_t first_length;  // bytes of the first fragment
  uint64_t second_start;  // disk offset of the second fragment
  uint64_t file_size;     // bytes of the joined file
};

// For a record whose final check failed at `rejected->offset_error`
// (counted from `header`), tries every block of the space that lies within
// `budget` bytes after the first fragment as the start of the second. The
// first fragment ends on the block where the check failed, or up to three
// blocks before it. True with `join` set at the first pair that passes.
bool brute_force_find(disk_desc *disk, search_space *space, const file_recovery *rejected, uint64_t header,
                      uint32_t block_size, uint64_t budget, brute_force_join *join);
// Writes the joined file block by block. 0, or -1 when it could not be
// created or written (a partial file is removed).
int brute_force_write(disk_desc *disk, const brute_force_join *join, uint32_t block_size, const char *path,
                      const message_sink *messages);
