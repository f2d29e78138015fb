/*
 * Keeps made-up disks and at most one image in memory and answers the volume manager's questions
 * from them. Both are owned here and deleted by freeAll(), while partitions are made and reached
 * through their disk. Path lookups don't consult the disks: they use a separate table filled by
 * setOwner(), whose volume pointers are borrowed.
 */
#include "tests/gui_kit/fake_volumes.h"

#include <QDir>

FakeVolumeManager::FakeVolumeManager() : VolumeManagerWin32(false) {}

FakeVolumeManager::~FakeVolumeManager()
{
  // Freed here because disks_ and image_ are gone by the time the base destructor runs.
  freeAll();
}

FakeVolumeManager *FakeVolumeManager::standard()
{
  auto *manager = new FakeVolumeManager();
  DiskVolume *disk = manager->addDisk(QStringLiteral("Fake Disk"), QStringLiteral("/dev/sdz"), 8ULL << 30);
  manager->addPartition(disk, QStringLiteral("DATA"), QStringLiteral("sdz1"), 6ULL << 30, true);
  manager->addPartition(disk, QString(), QStringLiteral("sdz2"), 2ULL << 30, false, FsCodeNone);
  return manager;
}

DiskVolume *FakeVolumeManager::addDisk(const QString &name, const QString &devicePath, quint64 size, bool removable)
{
  auto *disk = new DiskVolume(name, devicePath, size, 512, disks_.size(), 1, 1, removable);
  disks_.append(disk);
  return disk;
}

PartitionVolume *FakeVolumeManager::addPartition(DiskVolume *disk, const QString &label, const QString &kernelName,
                                                 quint64 size, bool mounted, quint16 fsCode)
{
  const QString device = mounted ? QStringLiteral("/dev/") + kernelName : QString::fromLatin1(kNoLetter);
  const QString root = mounted ? kernelName + QStringLiteral(":/") : QString::fromLatin1(kNoLetter);
  // partitionCount() is read before the partition is added, so the first one gets 0. A mounted 6
  // GiB partition passes 3 GiB as the argument after its size; an unmounted one passes 0.
  return disk->addPartition(label, device, root, size, mounted ? size / 2 : 0, disk->partitionCount(), fsCode, 0);
}

void FakeVolumeManager::setOwner(const QString &folder, Volume *disk, Volume *partition)
{
  owners_.append(Owner{QDir::cleanPath(folder), disk, partition});
}

void FakeVolumeManager::freeAll()
{
  // qDeleteAll leaves dangling pointers in the list; clearing it and nulling the image keeps a
  // later call, such as the destructor's, from deleting anything twice.
  qDeleteAll(disks_);
  disks_.clear();
  delete image_;
  image_ = nullptr;
}

bool FakeVolumeManager::hasDriveLetter(const Volume *volume) const
{
  return volume != nullptr && volume->kind() == VolumePartition && volume->rootPath() != QLatin1String(kNoLetter);
}

Volume *FakeVolumeManager::diskAt(int index) const
{
  return index >= 0 && index < disks_.size() ? disks_[index] : nullptr;
}

const FakeVolumeManager::Owner *FakeVolumeManager::ownerOf(const QString &path) const
{
  const QString clean = QDir::cleanPath(path);
  const Owner *best = nullptr;
  for (const Owner &owner : owners_) {
    // The added slash keeps /media/data from claiming /media/data2.
    const bool inside = clean == owner.folder || clean.startsWith(owner.folder + QLatin1Char('/'));
    // The longest folder wins, so a nested folder beats its parent; on equal length the entry
    // added first stays.
    if (inside && (best == nullptr || owner.folder.size() > best->folder.size()))
      best = &owner;
  }
  return best;
}

Volume *FakeVolumeManager::findDiskByPath(const QString &path) const
{
  const Owner *owner = ownerOf(path);
  return owner != nullptr ? owner->disk : nullptr;
}

Volume *FakeVolumeManager::findPartitionByPath(const QString &path) const
{
  const Owner *owner = ownerOf(path);
  return owner != nullptr ? owner->partition : nullptr;
}

void FakeVolumeManager::setImage(Volume *image)
{
  // Setting the image already held must not delete it.
  if (image == image_)
    return;
  delete image_;
  image_ = image;
}

bool FakeVolumeManager::removeImage(const QString &name)
{
  if (image_ == nullptr || (!name.isEmpty() && image_->name() != name))
    return false;
  delete image_;
  image_ = nullptr;
  return true;
}

Volume *FakeVolumeManager::findSavedVolume(quint16 kind, const QString &devicePath, const QString &diskName,
                                           const QString &rootOrImagePath, quint64 size, quint64) const
{
  if (kind == VolumeImage)
    return image_ != nullptr && image_->imagePath() == rootOrImagePath ? image_ : nullptr;
  for (DiskVolume *disk : disks_) {
    if (disk->devicePath() != devicePath || disk->name() != diskName)
      continue;
    if (kind == VolumeDisk)
      return disk;
    for (int i = 0; i < disk->partitionCount(); i++) {
      PartitionVolume *partition = disk->partitionAt(i);
      // Unmounted partitions share the kNoLetter root, so the size tells them apart; of two equal
      // ones the first is returned.
      if (partition->rootPath() == rootOrImagePath && partition->size() == size)
        return partition;
    }
  }
  return nullptr;
}
