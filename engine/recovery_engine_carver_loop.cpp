// The engine's side of a carving pass: the walk itself is the carving
// library's; the engine names and files what it finds and reports progress.
#include "engine/recovery_engine_carver.h"

#include "engine/recovery_thread.h"

#include <ctime>

#include "carve/carve_pass.h"
#include "disk/tables/part_desc.h"

namespace {

// In seconds, the unit of time(nullptr).
const time_t kProgressInterval = 2;

// The runs of an accepted file: its data extents from the header on, the
// last one cut where the file's whole blocks end.
void collectRuns(void *engine, search_space *head, file_recovery *record, uint32_t blockSize)
{
  // Starts from an empty list, so runs left from an earlier record never join this one;
  // addCarvedFile later reads the list and clears it.
  QVector<VFSExtent> *carvedRuns = static_cast<RecoveryEngineWin32Carver *>(engine)->carvedRunsOfOpenFile();
  carvedRuns->clear();
  if (record->header_extent == nullptr || blockSize == 0)
    return;
  // Rounds up to whole blocks: 10000 bytes in 4096-byte blocks give 3 blocks and a target of
  // 12288.
  const uint64_t blocks = record->file_size / blockSize + (record->file_size % blockSize != 0 ? 1 : 0);
  const uint64_t target = blocks * blockSize;
  uint64_t taken = 0;
  // The extent list is circular, so coming back to the head ends the walk when the space runs out
  // before the file does.
  for (const disk_extent *extent = record->header_extent; extent != head && taken < record->file_size;
       extent = extent->next) {
    if (extent->data == 0)
      continue;
    const uint64_t length = extent->end - extent->start + 1;
    // Extent ends are inclusive. With a target of 12288 and 8192 taken, a longer extent is cut to
    // its first 4096 bytes, ending at start + 4095. Shorter extents go in whole, so taken never
    // passes target and the unsigned difference cannot wrap.
    if (length >= target - taken) {
      carvedRuns->append({extent->start, extent->start + (target - taken) - 1, 1});
      taken = target;
    } else {
      carvedRuns->append({extent->start, extent->end, 1});
      taken += length;
    }
  }
}

}  // namespace

int RecoveryEngineWin32Carver::fileFinished(void *engine, file_recovery *record)
{
  auto *carver = static_cast<RecoveryEngineWin32Carver *>(engine);
  // carvePass sets passRoot_ around carve_pass and nulls it afterwards, so a record arriving later
  // adds no node.
  if (record->file_size != 0 && carver->passRoot_ != nullptr)
    carver->addCarvedFile(carver->passRoot_, record);
  return 0;
}

void RecoveryEngineWin32Carver::passProgress(void *engine, uint64_t furthest)
{
  auto *carver = static_cast<RecoveryEngineWin32Carver *>(engine);
  const time_t now = time(nullptr);
  if (now - carver->lastReport_ < kProgressInterval)
    return;
  carver->lastReport_ = now;
  const uint64_t partitionOffset = carver->partition_->part_offset;
  const uint64_t spaceEnd = carver->passSpaceEnd_;
  const double done = static_cast<double>(furthest - partitionOffset);
  const double left = spaceEnd > furthest ? static_cast<double>(spaceEnd - furthest) : 0.0;
  if (done > 0) {
    // Assumes the pace so far holds: 10 s for 1 GiB with 3 GiB left gives 30 s. The cap keeps the
    // value within uint.
    const double rest = static_cast<double>(now - carver->passStarted_) * left / done;
    emit carver->updateRestTime(rest < 4294967295.0 ? static_cast<uint>(rest) : 4294967295U);
  }
  // The bar counts to 10000 and the pass fills it from 500 up: halfway through shows 5250.
  if (spaceEnd > partitionOffset)
    emit carver->updateProgressBar(
        500 + static_cast<int>(9500.0 * done / static_cast<double>(spaceEnd - partitionOffset)), true);
}

carve_pass_hooks RecoveryEngineWin32Carver::passHooks()
{
  return {this, cancelCheck, readGate(), collectRuns, fileFinished, passProgress};
}

int RecoveryEngineWin32Carver::carvePass(VFSDirNode *root, uint64_t *resumeSector, uint32_t *fileCount, int status,
                                         int paranoid)
{
  search_space *head = &searchSpace_;
  // Reset ahead of the early returns, so a pass that does nothing reports no finds.
  filesFound_ = 0;
  bytesFound_ = 0;
  if (root == nullptr || disk_ == nullptr || partition_ == nullptr || blockSize_ == 0)
    return 0;
  root->clear();
  root->filled = 1;
  if (search_space_empty(head))
    return 0;
  passRoot_ = root;
  // The cached entries point to folders under root, which clear() has just emptied.
  kindFolders_.clear();
  passStarted_ = time(nullptr);
  lastReport_ = passStarted_;
  // The last extent exists because an empty space has already returned.
  passSpaceEnd_ = head->prev->end;
  const carve_pass_args args = {&run_, disk_, head, partition_->part_offset, blockSize_, status, paranoid,
                                resumeSector, fileCount};
  const carve_pass_hooks hooks = passHooks();
  carve_pass(&args, &hooks);
  passRoot_ = nullptr;
  kindFolders_.clear();
  return 0;
}
