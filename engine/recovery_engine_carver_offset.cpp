// The block-size detection scan: walks the search space sector by sector and
// marks where headers start, so that the block size and the blocks' offset
// can be guessed from the marks. It follows each file only far enough to
// know which blocks are its content; nothing is finished or removed.
#include "engine/recovery_engine_carver.h"

#include <ctime>

#include "carve/catalogue.h"
#include "carve/signature.h"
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
  carver::BlockBuffer walk(blockSize);
  file_recovery *followed = walk.open;
  disk_extent *extent = head->next;
  uint64_t offset = extent->start;
  uint32_t asked = 0;
  walk.fill(disk_, offset, &asked);
  uint64_t refilled = 0;
  for (;;) {
    if (!carver::insideOpenFile(*followed, walk.previous, blockSize)) {
      format_stats *found = probe_signatures(walk.block, walk.readSize, 1, followed, walk.fresh);
      if (found != nullptr && found->descriptor != nullptr) {
        copy_file_recovery(followed, walk.fresh);
        extent = search_space_mark_header(extent, offset, found);
        ++*headerCount;
      }
    }
    if (followed->stats != nullptr) {
      int answer = BLOCK_CONTINUE;
      if (followed->block_check != nullptr)
        answer = followed->block_check(walk.previous, 2 * blockSize, followed);
      followed->file_size += blockSize;
      followed->bytes_spanned += blockSize;
      const uint64_t maximum = followed->stats->descriptor->max_filesize;
      if (answer == BLOCK_END || (maximum > 0 && followed->file_size >= maximum))
        reset_file_recovery(followed);
    }
    const bool outOfTime = time(nullptr) - started > kTimeBudget;
    if (*headerCount > kEnoughHeaders || (refilled > kFewHeadersBudget && *headerCount < kFewHeaders) || outOfTime) {
      if (*headerCount < kFewHeaders)
        fewHeaders_ = true;
      return outOfTime ? 1 : 0;
    }
    const uint64_t previousOffset = offset;
    if (extent->end - offset >= blockSize) {
      offset += blockSize;
    } else {
      extent = extent->next;
      if (extent == head)
        break;
      offset = extent->start;
    }
    const bool inMemory = walk.step();
    const bool contiguous = offset == previousOffset + blockSize;
    if (!inMemory || !contiguous) {
      const uint64_t readAt = walk.makeRoom(contiguous, true, offset);
      readGate(1);
      walk.fill(disk_, readAt, &asked);
      readGate(0);
      refilled += walk.chunk;
    }
    if (cancelCheck(this) > 0)
      return 1;
  }
  return 0;
}
