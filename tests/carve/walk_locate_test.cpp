#include <gtest/gtest.h>

#include <cstring>

#include "carve/file_recovery.h"
#include "carve/format_helpers.h"

namespace {

TEST(WalkLocate, PlacesTheNextFieldInsideAheadOfOrBehindTheBuffer)
{
  // Block size 512: the buffer covers file bytes [file_size - 512, file_size + 512).
  struct place_case {
    uint64_t file_size;
    uint64_t calculated;
    uint64_t need;
    walk_place place;
    uint64_t position;
  };
  const place_case cases[] = {
      {0, 0, 4, WALK_IN_BUFFER, 512},     // first call: the header block is the buffer's second half
      {0, 508, 4, WALK_IN_BUFFER, 1020},  // the field's last byte is the buffer's last
      {0, 509, 4, WALK_AHEAD, 0},
      {1024, 512, 16, WALK_IN_BUFFER, 0},  // the first byte of the previous block
      {1024, 511, 16, WALK_BEHIND, 0},
      {1024, 5000, 1, WALK_AHEAD, 0},
      {512, 0, 1, WALK_IN_BUFFER, 0},
      {0, ~0ULL - 100, 200, WALK_AHEAD, 0},  // no wrap on absurd sizes
  };
  for (const place_case &c : cases) {
    file_recovery rec;
    memset(&rec, 0, sizeof(rec));
    rec.file_size = c.file_size;
    rec.calculated_file_size = c.calculated;
    uint64_t position = 0;
    EXPECT_EQ(walk_locate(&rec, 1024, c.need, &position), c.place) << c.file_size << " " << c.calculated;
    if (c.place == WALK_IN_BUFFER) {
      EXPECT_EQ(position, c.position) << c.file_size << " " << c.calculated;
    }
  }
}

}  // namespace
