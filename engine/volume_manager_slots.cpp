// The volume manager's operations that no window reaches: a disk read again
// with another partition-table kind, a target with free space, path
// containment, partition counts and the refresh of lettered partitions.
#include <QDir>
#include <QFileInfo>

#include "disk/io/disk_desc.h"
#include "disk/io/lists.h"
#include "disk/tables/partition.h"
#include "engine/volume_manager.h"
#include "platform/storage.h"
#include "platform/volumes.h"

namespace {

// Judges by the root text given at listing, so an unmounted partition with a recognised file
// system counts as lettered, unlike in hasDriveLetter().
bool lettered(const Volume *partition)
{
  return partition->rootPath() != QLatin1String(kNoLetter);
}

// Cleaning works on the text alone and does not resolve symbolic links: "/mnt/x/../a//b" becomes
// mnt, a, b.
QStringList components(const QString &path)
{
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

bool listedByReader(const Volume *partition)
{
  switch (partition->fsCode()) {
  case FsCodeFat12:
  case FsCodeFat16:
  case FsCodeFat32:
  case FsCodeNtfs:
    return true;
  default:
    return false;
  }
}

template <typename Test> int countPartitions(DiskVolume *const *disks, int diskCount, Test test)
{
  int count = 0;
  for (int d = 0; d < diskCount; d++)
    for (int p = 0; p < disks[d]->partitionCount(); p++)
      if (test(disks[d]->partitionAt(p)))
        count++;
  return count;
}

}  // namespace

bool VolumeManagerWin32::rescanDisk(int index, int tableKind)
{
  DiskVolume *volume = static_cast<DiskVolume *>(diskAt(index));
  if (volume == nullptr)
    return false;
  // Opened before anything is cleared, so a failure leaves the old partitions and extents as they
  // were.
  disk_desc *disk = file_test_availability_win32(volume->devicePath().toLocal8Bit().constData(),
                                                 arch_of_table_kind(tableKind), DISK_READAHEAD_32K);
  if (disk == nullptr)
    return false;
  volume->clearPartitions();
  QList<DriveLetterExtent> kept;
  // listPartitions() appends this disk's extents again, so the old ones must go first or they
  // would be listed twice; those of other disks are kept.
  for (const DriveLetterExtent &extent : extents_)
    if (extent.diskPath != volume->devicePath())
      kept.append(extent);
  extents_ = kept;
  listPartitions(volume, disk);
  disk_desc_release(disk);
  return true;
}

void VolumeManagerWin32::refreshLetteredPartitions()
{
  for (int d = 0; d < diskCount_; d++) {
    const std::vector<platform_partition> kernel =
        platform_list_partitions(disks_[d]->devicePath().toLocal8Bit().toStdString(), roots_.sysfs);
    for (int p = 0; p < disks_[d]->partitionCount(); p++) {
      PartitionVolume *partition = disks_[d]->partitionAt(p);
      if (!lettered(partition))
        continue;
      const QString name = QFileInfo(partition->devicePath()).fileName();
      // The old size stays when the kernel no longer lists the partition.
      quint64 size = partition->size();
      for (const platform_partition &k : kernel)
        if (QString::fromLocal8Bit(k.name.c_str()) == name)
          size = k.size;
      quint64 available = partition->availableBytes();
      // Without a mount point there is no file system to ask, so the earlier available figure is
      // kept.
      if (!partition->mount().mountPoints.isEmpty())
        available = platform_free_bytes(partition->mount().mountPoints.first().toLocal8Bit().constData());
      partition->refreshSpace(size, available, name + QStringLiteral(":/"));
    }
  }
}

Volume *VolumeManagerWin32::findPartitionWithFreeSpace(quint64 bytes, const Volume *source)
{
  refreshLetteredPartitions();
  for (int d = 0; d < diskCount_; d++) {
    if (source != nullptr && source->kind() == VolumeDisk && source == disks_[d])
      continue;
    for (int p = 0; p < disks_[d]->partitionCount(); p++) {
      PartitionVolume *partition = disks_[d]->partitionAt(p);
      if (!lettered(partition) || partition == source)
        continue;
      // Comparing root texts also excludes the source when it is a different object for the same
      // partition, which the pointer check above would miss.
      if (source != nullptr && source->kind() == VolumePartition && source->rootPath() == partition->rootPath())
        continue;
      // Strictly more is required: with 1000 bytes asked for, a partition with exactly 1000
      // available is passed over.
      if (partition->availableBytes() > bytes)
        return partition;
    }
  }
  return nullptr;
}

bool VolumeManagerWin32::pathContains(const QString &outer, const QString &inner) const
{
  // Two paths that are both on no listed partition compare equal as null, and are then decided by
  // their components.
  if (findPartitionByPath(outer) != findPartitionByPath(inner))
    return false;
  const QStringList a = components(outer), b = components(inner);
  if (a.size() > b.size())
    return false;
  // Whole components are compared, case-sensitively, so "/a/b" contains "/a/b/c" and itself but
  // not "/a/bc".
  for (int i = 0; i < a.size(); i++)
    if (a[i] != b[i])
      return false;
  return true;
}

int VolumeManagerWin32::unletteredListedPartitionCount() const
{
  return countPartitions(disks_, diskCount_, [](const PartitionVolume *p) { return !lettered(p) && listedByReader(p); });
}

int VolumeManagerWin32::unletteredCarvedPartitionCount() const
{
  // Together with the listed count this covers each unlettered partition exactly once, since the
  // two tests differ only in listedByReader().
  return countPartitions(disks_, diskCount_, [](const PartitionVolume *p) { return !lettered(p) && !listedByReader(p); });
}
