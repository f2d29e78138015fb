// The carving scan: the pass driver and its statuses, and the callbacks the
// carving core calls back into the engine through.
#include "engine/recovery_engine_carver.h"

#include <QCoreApplication>

#include <algorithm>

#include "carve/catalogue.h"
#include "carve/signature.h"
#include "disk/io/disk_desc.h"

int RecoveryEngineWin32Carver::cancelCheck(void *engine)
{
  auto *carver = static_cast<RecoveryEngineWin32Carver *>(engine);
  if (!carver->cancelRequested())
    return 0;
  carver->setStopped(true);
  return 1;
}

int RecoveryEngineWin32Carver::findOffsetScan(uint32_t blockSize, unsigned int *headerCount)
{
  const carve_pass_hooks hooks = passHooks();
  return find_offset_scan(&run_, disk_, &searchSpace_, blockSize, headerCount, &fewHeaders_, &hooks);
}

// The block size and the blocks' offset on the disk, then every extent
// starts on a block.
void RecoveryEngineWin32Carver::settleBlockSize()
{
  search_space *head = &searchSpace_;
  const uint32_t sectorSize = disk_ != nullptr && disk_->sector_size != 0 ? disk_->sector_size : 512;
  uint32_t blockSize = blockSize_ != 0 ? blockSize_ : sectorSize;
  uint64_t offset = 0;
  if (blockSizeGiven_) {
    offset = search_space_empty(head) ? 0 : head->next->start % blockSize;
  } else if (fewHeaders_) {
    // Too few headers to tell how files lie: any larger block would leave
    // files that start between its boundaries unprobed.
    blockSize = sectorSize;
  } else {
    blockSize = guess_blocksize_from_headers(head, sectorSize, &offset);
  }
  // Files start on clusters: a block spanning two of them would never probe
  // the second, however the first headers happened to lie, and a block
  // off the clusters' grid would span two of them.
  if (clusters_.size != 0 && (blockSizeGiven_ || blockSize >= clusters_.size)) {
    blockSize = std::min(blockSize, clusters_.size);
    offset = clusters_.origin % blockSize;
  }
  search_space_align(blockSize, head, offset);
  blockSize_ = blockSize;
}

int RecoveryEngineWin32Carver::runPasses(VFSDirNode *root)
{
  // The values every road uses: final checks on, damaged files dropped, no ext2 indirect blocks.
  const int paranoid = 1;
  const int keepCorrupted = 0;
  const int ext2Mode = 0;
  uint64_t resumeSector = 0;
  uint32_t accepted = 0;
  int answer = 0;
  int status = STATUS_FIND_OFFSET;
  while (status != STATUS_QUIT) {
    if (status == STATUS_FIND_OFFSET) {
      if (paranoid > 0)
        settleBlockSize();
    } else if (carvePass(root, &resumeSector, &accepted, status, paranoid) == 2) {
      answer = -1;
    }
    const int next = carve_next_status(status, paranoid, keepCorrupted, ext2Mode);
    if (next != STATUS_QUIT && run_.stats != nullptr)
      count_unrecovered_headers(run_.stats, &searchSpace_);
    status = next;
  }
  search_space_free(&searchSpace_);
  free_signature_index(&run_.index);
  return answer < 0 ? answer : static_cast<int>(accepted);
}

ScanSummary RecoveryEngineWin32Carver::startScan(VFSDirNode *target)
{
  setState(EngineScanning);
  // Nothing found because nothing was searched is no finished scan.
  if (!scanFailure_.isEmpty() || runPasses(target) < 0) {
    setState(EngineScanFailed);
    ScanSummary failed;
    failed.failure = scanFailure_.isEmpty()
                         ? QCoreApplication::translate("RecoveryEngineWin32Carver", "The search of the volume failed.")
                         : scanFailure_;
    return failed;
  }
  setState(EngineScanFinished);
  emit updateRestTime(0);
  // A stopped pass leaves the bar where it stopped.
  if (!stopped())
    emit updateProgressBar(10000, true);
  ScanSummary summary;
  summary.filesFound = filesFound_;
  summary.totalBytes = bytesFound_;
  summary.fastScanLimited = fastScanLimited_;
  return summary;
}
