// The block-size detection scan: walks the search space sector by sector and
// marks where headers start, so that the block size and the blocks' offset
// can be guessed from the marks. It follows each file only far enough to
// know which blocks are its content; nothing is finished or removed.
#include "engine/recovery_engine_carver.h"

#include <ctime>

#include "carve/catalogue.h"
#include "engine/recovery_engine_carver_blocks.h"

namespace {

const unsigned int kEnoughHeaders = 9;
const unsigned int kFewHeaders = 3;
const uint64_t kFewHeadersBudget = 0x80000000ULL;  // 2 GiB read without 3 headers
const time_t kTimeBudget = 45;

}  // namespace

int RecoveryEngineWin32Carver::findOffsetScan(uint32_t blockSize, unsigned int *headerCount)
{
  search_space *head = &searchSpace_;
  if (search_space_empty(head) || blockSize == 0 || disk_ == nullptr)
    return 0;
  const time_t started = time(nullptr);
  carver::BlockBuffer walk(blockSize, &run_.index);
  file_recovery *followed = walk.open;
  disk_extent *extent = head->next;
  uint64_t offset = extent->start;
  walk.fill(disk_, offset, nullptr);
  uint64_t refilled = 0;
  for (;;) {
    if (format_stats *found = walk.probeHeader(1)) {
      copy_file_recovery(followed, walk.fresh);
      extent = search_space_mark_header(extent, offset, found);
      ++*headerCount;
    }
    if (followed->stats != nullptr && walk.followOpenFile(nullptr))
      reset_file_recovery(followed);
    const bool outOfTime = time(nullptr) - started > kTimeBudget;
    if (*headerCount > kEnoughHeaders || (refilled > kFewHeadersBudget && *headerCount < kFewHeaders) || outOfTime) {
      if (*headerCount < kFewHeaders)
        fewHeaders_ = true;
      return outOfTime ? 1 : 0;
    }
    const uint64_t previousOffset = offset;
    extent = carver::nextBlock(extent, &offset, blockSize);
    if (extent == head)
      break;
    if (walk.moveOn(disk_, previousOffset, offset, true, readGate))
      refilled += walk.chunk;
    if (cancelCheck(this) > 0)
      return 1;
  }
  return 0;
}
