// Opening the carving engine's volume and setting up a scan: the format list,
// the search space, the fast-scan cap and the block size.
#include "engine/recovery_engine_carver.h"

#include <QCoreApplication>

#include <QVector>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "carve/catalogue.h"
#include "carve/signature.h"
#include "carve/used_space.h"
#include "disk/io/disk_desc.h"
#include "disk/kinds/fs_checks.h"
#include "disk/io/lists.h"
#include "disk/tables/part_desc.h"
#include "disk/tables/partition.h"
#include "engine/recovery_engine_tsk3.h"
#include "engine/volume.h"

namespace {

const uint64_t kFastScanLimit = 0x280000000ULL;  // 10 GiB

// The partition error code of a damaged boot sector: such a partition's
// allocation tables cannot be trusted, so it is carved whole.
const int32_t kDamagedBootSector = 9;

part_desc *wholeDiskPartition(const disk_desc *disk, const arch_ops *arch, const char *label)
{
  part_desc *part = part_desc_new(arch);
  if (part == nullptr)
    return nullptr;
  part->part_offset = 0;
  part->part_size = disk->disk_size;
  set_part_label(part, label, (int)strlen(label));
  return part;
}

// Partitions that hold data, extended containers left out.
int dataPartitionCount(const part_list_node *list)
{
  int count = 0;
  for (; list != nullptr; list = list->next)
    if (list->part->status != STATUS_EXT && list->part->status != STATUS_EXT_IN_EXT)
      count++;
  return count;
}

// The number a device path starts with: found partitions are named "<n> <kind>".
quint8 leadingNumber(const QString &devicePath)
{
  return static_cast<quint8>(devicePath.section(QLatin1Char(' '), 0, 0).toUInt());
}

struct ExtentRange {
  uint64_t start;
  uint64_t end;
  bool operator==(const ExtentRange &other) const { return start == other.start && end == other.end; }
};

// The extents of a space without marks; empty when it has any, so that such
// a space never passes for a freshly built one.
QVector<ExtentRange> plainExtents(const search_space *head)
{
  QVector<ExtentRange> ranges;
  for (const disk_extent *extent = head->next; extent != head; extent = extent->next) {
    if (extent->header != nullptr || extent->data != 0)
      return {};
    ranges.append({extent->start, extent->end});
  }
  return ranges;
}

// Hands the extents of `from` to `to`, which must hold none; `from` is left empty.
void moveSearchSpace(search_space *to, search_space *from)
{
  search_space_init(to);
  if (search_space_empty(from))
    return;
  to->next = from->next;
  to->prev = from->prev;
  to->next->prev = to;
  to->prev->next = to;
  search_space_init(from);
}

}  // namespace

RecoveryEngineWin32Carver::RecoveryEngineWin32Carver(Volume *volume, int slot)
    : RecoveryEngine(volume, slot), usable_(volume != nullptr)
{
  search_space_init(&searchSpace_);
  carve_run_init(&run_);
  tableOps_ = get_arch_i386();
  // Every road only reads what it scans: a whole disk is opened without write access too.
  openFlags_ = volume != nullptr && volume->kind() == VolumeDisk ? DISK_READAHEAD_8K : DISK_READAHEAD_32K;
}

RecoveryEngineWin32Carver::~RecoveryEngineWin32Carver()
{
  releaseVolume();
  search_space_free(&searchSpace_);
  carve_run_free(&run_);
}

CarverVolumeSource RecoveryEngineWin32Carver::describeVolume() const
{
  CarverVolumeSource source;
  const Volume *volume = this->volume();
  if (volume == nullptr)
    return source;
  source.kind = volume->kind();
  source.devicePath = volume->devicePath();
  source.rootText = volume->rootPath();
  source.order = volume->order();
  switch (volume->kind()) {
  case VolumePartition:
    if (volume->parentDisk() != nullptr)
      source.openPath = volume->parentDisk()->devicePath();
    break;
  case VolumeImage:
    source.openPath = volume->imagePath();
    break;
  case VolumeDisk:
    source.openPath = volume->devicePath();
    break;
  }
  source.valid = !source.openPath.isEmpty();
  return source;
}

void RecoveryEngineWin32Carver::releaseVolume()
{
  listingEngine_.reset();
  closeDirReader();
  part_list_free(partitionList_);
  partitionList_ = nullptr;
  disk_list_free(diskList_);
  diskList_ = nullptr;
  disk_ = nullptr;
  partition_ = nullptr;
  partitionFromCaller_ = false;
  tableOps_ = nullptr;
  // What was read ahead came from the medium let go.
  endRecovery();
}

void RecoveryEngineWin32Carver::setPartition(part_desc *partition)
{
  partition_ = partition;
  partitionFromCaller_ = partition != nullptr;
}

bool RecoveryEngineWin32Carver::openVolume()
{
  bytesFound_ = 0;
  setState(EngineIdle);
  const CarverVolumeSource source = describeVolume();
  if (!source.valid)
    return false;
  // A partition chosen by the caller stays chosen; what this engine read itself is read again.
  part_desc *chosen = partitionFromCaller_ ? partition_ : nullptr;
  releaseVolume();
  partition_ = chosen;
  partitionFromCaller_ = chosen != nullptr;
  tableOps_ = get_arch_i386();
  const QByteArray path = source.openPath.toLocal8Bit();
  disk_desc *disk = medium_open(path.constData(), tableOps_, openFlags_);
  if (disk == nullptr)
    return false;
  unreadableSectors().watch(disk);
  diskList_ = disk_list_add(diskList_, disk);
  disk_ = disk;
  autodetect_arch(disk);
  autoset_unit(disk);
  if (partition_ != nullptr)
    listKind_ = leadingNumber(source.devicePath);
  else if (!openPartitionTable(source))
    return false;
  if (source.kind == VolumePartition)
    openDirReader();
  return disk_ != nullptr && partition_ != nullptr;
}

// Chooses the partition to carve from what the disk holds.
bool RecoveryEngineWin32Carver::openPartitionTable(const CarverVolumeSource &source)
{
  partitionList_ = disk_->arch->read_part(disk_, 0);
  switch (source.kind) {
  case VolumePartition:
    for (part_list_node *node = partitionList_; node != nullptr; node = node->next) {
      const part_desc *part = node->part;
      if (part->status != STATUS_EXT && part->status != STATUS_EXT_IN_EXT && part->order == source.order) {
        partition_ = node->part;
        break;
      }
    }
    if (partition_ == nullptr && partitionList_ != nullptr && source.devicePath == source.openPath)
      partition_ = partitionList_->part;
    break;
  case VolumeImage:
    // An image without a partition table is one partition; an image of a
    // whole disk is carved whole, so no partition's space is skipped.
    if (partitionList_ == nullptr) {
      disk_->arch = get_arch_none();
      partitionList_ = disk_->arch->read_part(disk_, 0);
    }
    if (dataPartitionCount(partitionList_) > 1)
      useWholeDisk();
    else if (partitionList_ != nullptr)
      partition_ = partitionList_->part;
    break;
  case VolumeDisk:
    useWholeDisk();
    break;
  default:
    break;
  }
  return partition_ != nullptr;
}

void RecoveryEngineWin32Carver::useWholeDisk()
{
  part_desc *whole = wholeDiskPartition(disk_, disk_->arch, "Whole disk");
  if (whole == nullptr)
    return;
  int present = 0;
  partitionList_ = part_list_insert(partitionList_, whole, 1, &present);
  if (present != 0) {
    free(whole);
    return;
  }
  partition_ = whole;
}

bool RecoveryEngineWin32Carver::closeVolume()
{
  releaseVolume();
  bytesFound_ = 0;
  free_signature_index(&run_.index);
  return true;
}

bool RecoveryEngineWin32Carver::reopenVolume()
{
  return closeVolume() && openVolume();
}

format_list_kind RecoveryEngineWin32Carver::chooseFormatList() const
{
  const EngineModeFlags flags = modeFlags();
  if (flags & EngineModeFastScan)
    return FORMAT_LIST_SHORT;
  if (flags & (EngineModePhotosKnownFileSystem | EngineModePhotosUnknownFileSystem))
    return FORMAT_LIST_PICTURES;
  return FORMAT_LIST_FULL;
}

// Keeps the first `limit` bytes of the search space in disk order.
void RecoveryEngineWin32Carver::capSearchSpace(uint64_t limit)
{
  uint64_t kept = 0;
  disk_extent *extent = searchSpace_.next;
  while (extent != &searchSpace_) {
    disk_extent *next = extent->next;
    const uint64_t length = extent->end - extent->start + 1;
    if (kept >= limit) {
      disk_extent_unlink_free(extent);
      fastScanLimited_ = true;
    } else if (length > limit - kept) {
      extent->end = extent->start + (limit - kept) - 1;
      kept = limit;
      fastScanLimited_ = true;
    } else {
      kept += length;
    }
    extent = next;
  }
}

void RecoveryEngineWin32Carver::prepareScan()
{
  setState(EnginePreparing);
  if (usable_)
    usable_ = openVolume();
  scanFailure_.clear();
  const EngineModeFlags flags = modeFlags();
  if (flags & (EngineModeLostPartitionSearch | EngineModeImageCreation | EngineModeLoadResults)) {
    setState(EngineIdle);
    return;
  }
  carve_run_choose_list(&run_, chooseFormatList(), partition_ != nullptr ? partition_->part_size : 0);
  if (replacedFormat_ != nullptr)
    carve_run_substitute(&run_, replacedFormat_, substituteFormat_);
  const bool runReady = carve_run_start(&run_) != nullptr;
  blockSizeGiven_ = false;
  fewHeaders_ = false;
  clusters_ = {0, 0};
  clusterSize_ = 0;
  freeSpaceOnly_ = (flags & (EngineModeFilesKnownFileSystem | EngineModePhotosKnownFileSystem)) != 0 &&
                   partition_ != nullptr && partition_->errcode != kDamagedBootSector;
  if (disk_ == nullptr || partition_ == nullptr || !runReady) {
    if (disk_ == nullptr)
      scanFailure_ = QCoreApplication::translate("RecoveryEngineWin32Carver", "The volume could not be opened for reading.");
    else if (partition_ == nullptr)
      scanFailure_ = QCoreApplication::translate("RecoveryEngineWin32Carver", "No part of the volume could be chosen to search.");
    else
      scanFailure_ = QCoreApplication::translate("RecoveryEngineWin32Carver", "There was not enough memory to prepare the search.");
    search_space_free(&searchSpace_);
    setState(EngineIdle);
    return;
  }
  const uint32_t sectorSize = disk_sector_size(disk_);
  if (!file_system_clusters(disk_, partition_, &clusters_) || clusters_.size < sectorSize)
    clusters_ = {0, 0};
  if (search_space_empty(&searchSpace_))
    search_space_from_partition(&searchSpace_, disk_, partition_);
  const QVector<ExtentRange> scanned = plainExtents(&searchSpace_);
  unsigned int headers = 0;
  const bool repeatable = findOffsetScan(sectorSize, &headers) == 0;
  uint64_t guessOffset = 0;
  const uint32_t guessed = guess_blocksize_from_headers(&searchSpace_, sectorSize, &guessOffset);
  // The marked space is kept aside rather than dropped: when the final space
  // is the one just scanned, a second scan would leave the very same marks
  // after reading the whole space again.
  search_space marked;
  moveSearchSpace(&marked, &searchSpace_);
  search_space_from_partition(&searchSpace_, disk_, partition_);

  uint32_t clusterSize = sectorSize;
  if (freeSpaceOnly_) {
    const CarverVolumeSource source = describeVolume();
    if (source.kind == 1 && source.rootText == QLatin1String(kNoLetter))
      clusterSize = 0;
    else
      clusterSize = clusterSize_ = remove_used_space(disk_, partition_, &searchSpace_);
  }
  if (flags & EngineModeFastScan)
    capSearchSpace(kFastScanLimit);
  if (clusterSize == 0)
    clusterSize = sectorSize;
  else if (clusterSize == guessed)
    blockSizeGiven_ = true;
  if (!blockSizeGiven_) {
    if (repeatable && !scanned.isEmpty() && plainExtents(&searchSpace_) == scanned) {
      search_space_free(&searchSpace_);
      moveSearchSpace(&searchSpace_, &marked);
    } else {
      headers = 0;
      findOffsetScan(sectorSize, &headers);
    }
    clusterSize = sectorSize;
  }
  search_space_free(&marked);
  blockSize_ = clusterSize;
  setState(EngineIdle);
}

void RecoveryEngineWin32Carver::carveUnclaimedToo(const ClaimedRanges &claimed)
{
  // Only a scan that left the used clusters out has anything to take back.
  if (!freeSpaceOnly_ || clusterSize_ == 0 || disk_ == nullptr || partition_ == nullptr)
    return;
  ClaimedRanges sorted = claimed;
  // Removals in ascending order stay cheap on a long extent list.
  std::sort(sorted.begin(), sorted.end());
  search_space_free(&searchSpace_);
  search_space_from_partition(&searchSpace_, disk_, partition_);
  const uint64_t start = partition_->part_offset;
  for (const auto &range : sorted)
    if (range.first <= range.second && range.second <= UINT64_MAX - start)
      search_space_remove(&searchSpace_, start + range.first, start + range.second);
  if (modeFlags() & EngineModeFastScan)
    capSearchSpace(kFastScanLimit);
  // The block offsets found on the narrower space are found again on this one.
  if (!blockSizeGiven_) {
    unsigned int headers = 0;
    findOffsetScan(disk_sector_size(disk_), &headers);
  }
}
