// One carving pass over the search space: every block is probed for a
// header, the open file grows block by block under its format's block check,
// and a file ends at a new header, by its block check or at its format's
// maximum size. Nothing is written to any disk.
//
// The per-block path only moves pointers inside one buffer, probes and runs
// the block check; disk reads, progress and file finishes are the rare steps.
#include "engine/recovery_engine_carver.h"

#include "engine/recovery_thread.h"

#include <QMutexLocker>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "carve/catalogue.h"
#include "carve/fragment_reader.h"
#include "engine/recovery_engine_carver_blocks.h"

namespace {

const time_t kProgressInterval = 2;

bool savesEverything(int status)
{
  return status == STATUS_EXT2_ON_SAVE_EVERYTHING || status == STATUS_EXT2_OFF_SAVE_EVERYTHING;
}

// The runs of an accepted file: its data extents from the header on, the
// last one cut where the file's whole blocks end.
void collectRuns(search_space *head, file_recovery *record, uint32_t blockSize)
{
  carve_run *run = carve_run_of(record->stats);
  if (run == nullptr || run->user == nullptr)
    return;
  QVector<VFSExtent> *carvedRuns = static_cast<RecoveryEngineWin32Carver *>(run->user)->carvedRunsOfOpenFile();
  carvedRuns->clear();
  if (record->header_extent == nullptr || blockSize == 0)
    return;
  const uint64_t blocks = record->file_size / blockSize + (record->file_size % blockSize != 0 ? 1 : 0);
  const uint64_t target = blocks * blockSize;
  uint64_t taken = 0;
  for (const disk_extent *extent = record->header_extent; extent != head && taken < record->file_size;
       extent = extent->next) {
    if (extent->data == 0)
      continue;
    const uint64_t length = extent->end - extent->start + 1;
    if (length >= target - taken) {
      carvedRuns->append({extent->start, extent->start + (target - taken) - 1, 1});
      taken = target;
    } else {
      carvedRuns->append({extent->start, extent->end, 1});
      taken += length;
    }
  }
}

// Lets a long footer search notice a cancel.
void refreshCancel(fragment_reader *reader)
{
  auto *engine = static_cast<RecoveryEngineWin32Carver *>(reader->user);
  if (engine != nullptr)
    RecoveryEngineWin32Carver::cancelCheck(engine);
}

}  // namespace

// The sector is counted in 64 bits: names stay apart past 2 TiB.
void carved_file_name(char *name, size_t size, int status, uint64_t sector, const char *extension)
{
  snprintf(name, size, "%c%07llu.%s", savesEverything(status) ? 'b' : 'f', static_cast<unsigned long long>(sector),
           extension);
}

// Finishes the open file; an accepted one becomes a node. Answers where carving goes on, or null.
disk_extent *RecoveryEngineWin32Carver::finishOpenFile(VFSDirNode *root, file_recovery *record,
                                                       uint32_t *fileCount, int status)
{
  const bool hadFile = record->stats != nullptr;
  cancelByte_ = cancelRequested() ? 1 : 0;
  disk_extent *answer;
  {
    QMutexLocker lock(&pauseMutex);
    answer = finish_carved_file(record, 1, fileCount, blockSize_, &searchSpace_, status, disk_, collectRuns);
  }
  if (hadFile && record->file_size != 0)
    addCarvedFile(root, record);
  return answer;
}

int RecoveryEngineWin32Carver::carvePass(VFSDirNode *root, uint64_t *resumeSector, uint32_t *fileCount, int status)
{
  search_space *head = &searchSpace_;
  filesFound_ = 0;
  bytesFound_ = 0;
  rejectionMark_ = false;
  if (root == nullptr || disk_ == nullptr || partition_ == nullptr || blockSize_ == 0)
    return 0;
  root->clear();
  root->filled = 1;
  if (search_space_empty(head))
    return 0;
  const uint32_t blockSize = blockSize_;
  const uint32_t sectorSize = disk_sector_size(disk_);
  const uint64_t partitionOffset = partition_->part_offset;
  carver::BlockBuffer walk(blockSize, &run_.index);
  file_recovery *const open = walk.open;
  file_recovery *const fresh = walk.fresh;
  const time_t started = time(nullptr);
  time_t lastReport = started;

  const uint64_t spaceEnd = head->prev->end;
  disk_extent *current = head->next;
  uint64_t offset = current->start;
  if (*resumeSector != 0) {
    const uint64_t resumeAt = *resumeSector * sectorSize;
    current = head->prev;
    for (disk_extent *extent = head->next; extent != head; extent = extent->next) {
      if (resumeAt >= extent->start && resumeAt <= extent->end) {
        current = extent;
        break;
      }
    }
    offset = resumeAt >= current->start && resumeAt <= current->end ? resumeAt : current->start;
  }
  uint64_t furthest = offset;
  walk.fill(disk_, offset, readGate);
  unsigned int shortReads = 0;
  bool jumpBack = false;
  uint64_t lookBackStart = 0;

  while (current != head) {
    const uint64_t blockOffset = offset;
    bool moveNext = true;
    bool straightToRead = false;
    if (cancelRequested()) {
      *resumeSector = offset / sectorSize;
      setStopped(true);
      break;
    }
    if (format_stats *found = walk.probeHeader(0)) {
      current = search_space_mark_header(current, offset, found);
      fresh->header_extent = current;
      fresh->location.start = offset;
      const bool hadFile = open->stats != nullptr;
      disk_extent *next = finishOpenFile(root, open, fileCount, status);
      if (next != nullptr) {
        current = next;
        offset = next->start;
        moveNext = false;
      }
      if (hadFile)
        rejectionMark_ = open->file_size == 0;
      reset_file_recovery(open);
      if (moveNext)
        copy_file_recovery(open, fresh);
    }
    if (open->stats != nullptr && open->filename[0] == '\0') {
      const uint64_t firstByte = open->location.start;
      const uint64_t sector =
          firstByte > partitionOffset ? (firstByte - partitionOffset) / sectorSize : 0;
      const char *extension = open->extension != nullptr ? open->extension : open->stats->descriptor->extension;
      carved_file_name(open->filename, sizeof(open->filename), status, sector, extension);
      open->reader = fragment_reader_new(head, open->header_extent, disk_, &cancelByte_, refreshCancel);
      open->reader->user = this;
    }
    if (open->stats != nullptr) {
      bool finish = false;
      if ((status == STATUS_EXT2_ON || status == STATUS_EXT2_ON_SAVE_EVERYTHING) &&
          open->bytes_spanned >= 12ULL * blockSize && is_ext2_indirect_block(walk.block, blockSize)) {
        current = file_add_data(current, offset, 0);
        open->bytes_spanned += blockSize;
        memcpy(walk.block, walk.previous, blockSize);
        finish = carver::reachedMaximum(*open);
      } else {
        bool fastForward = false;
        if (jumpBack) {
          jumpBack = false;
          fastForward = rejectionMark_ || open->block_check == nullptr;
        }
        if (fastForward) {
          // The file was carved block by block before the look-back: take
          // its extents whole up to where the look-back started.
          disk_extent *extent = open->header_extent;
          while (extent != head && extent->start != lookBackStart) {
            open->file_size += extent->end - extent->start + 1;
            extent = extent->next;
          }
          open->bytes_spanned = open->file_size;
          if (extent != head) {
            current = extent;
            offset = extent->start;
          }
          moveNext = false;
          straightToRead = true;
        } else {
          current = file_add_data(current, offset, 1);
          finish = walk.followOpenFile(readGate);
        }
      }
      if (finish) {
        disk_extent *next = finishOpenFile(root, open, fileCount, status);
        if (next != nullptr) {
          current = next;
          offset = next->start;
          moveNext = false;
        }
        reset_file_recovery(open);
      }
    }
    if (!straightToRead) {
      if (moveNext) {
        current = carver::nextBlock(current, &offset, blockSize);
      } else {
        lookBackStart = current->start;
        jumpBack = prev_header_extent(head, &current, &offset, &run_.look_back) == 0;
      }
      if (current == head && open->stats != nullptr) {
        disk_extent *next = finishOpenFile(root, open, fileCount, status);
        reset_file_recovery(open);
        if (next != nullptr && next != head) {
          current = next;
          offset = next->start;
          moveNext = false;
        }
      }
    }
    if (current == head)
      break;
    if (!walk.moveOn(disk_, blockOffset, offset, moveNext, readGate))
      continue;
    if (walk.lastReadShort && ++shortReads > 16) {
      walk.forgetLastFill();
      shortReads = 0;
    }
    furthest = offset > furthest ? offset : furthest;
    const time_t now = time(nullptr);
    if (now - lastReport >= kProgressInterval) {
      lastReport = now;
      const double done = static_cast<double>(furthest - partitionOffset);
      const double left = spaceEnd > furthest ? static_cast<double>(spaceEnd - furthest) : 0.0;
      if (done > 0) {
        const double rest = static_cast<double>(now - started) * left / done;
        emit updateRestTime(rest < 4294967295.0 ? static_cast<uint>(rest) : 4294967295U);
      }
      if (spaceEnd > partitionOffset)
        emit updateProgressBar(500 + static_cast<int>(9500.0 * done / static_cast<double>(spaceEnd - partitionOffset)),
                               true);
    }
  }
  // A file still open was cut short by a cancel: it is not added.
  if (open->reader != nullptr)
    fragment_reader_free(open->reader);
  rejectionMark_ = false;
  return 0;
}
