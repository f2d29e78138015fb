/*
 * Builds the volumes offered from the platform's disk list, the partition tables and the mount
 * table, and answers lookups on them. enumerate() opens the disks, puts a read cache over each,
 * detects its table kind and lets listPartitions() pair table entries with kernel partitions by
 * their start. The opened disks are freed once the volumes are built, while the volumes stay in
 * disks_ until the next enumeration or freeAll(). Lookups by path read the mount table anew but
 * compare it with the mounts recorded at enumeration. The manager owns the volumes and the image,
 * so pointers it handed out die with a refresh().
 */
#include "engine/volume_manager.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>
#include <vector>

#include "disk/io/disk_desc.h"
#include "disk/io/disk_read_cache.h"
#include "disk/kinds/fs_kind.h"
#include "disk/io/lists.h"
#include "disk/tables/part_desc.h"
#include "disk/tables/partition.h"
#include "engine/recovery_engine_tsk3.h"
#include "platform/block_device.h"
#include "platform/mountinfo.h"
#include "platform/storage.h"
#include "platform/volumes.h"

// Folds the three FAT widths into one code, so a FAT12 partition gets FsCodeFat32 here; kinds
// without a case, such as exFAT or ext4, get FsCodeOther.
quint16 enumeratedFsCode(int upartType)
{
  switch (upartType) {
  case UP_UNK:
    return FsCodeNone;
  case UP_FAT12:
  case UP_FAT16:
  case UP_FAT32:
    return FsCodeFat32;
  case UP_NTFS:
    return FsCodeNtfs;
  default:
    return FsCodeOther;
  }
}

namespace {

QString fromLocal(const std::string &text)
{
  return QString::fromLocal8Bit(text.c_str());
}

// The kernel's name of a device: "sdb1" for "/dev/sdb1".
std::string deviceKernelName(const QString &devicePath)
{
  return QFileInfo(devicePath).fileName().toLocal8Bit().toStdString();
}

// A mount names a kernel partition by its device numbers, or (FUSE and
// btrfs mounts have numbers of their own) by its device path as source.
bool mountNames(const platform_mount &mount, const std::string &kernelName, const std::string &devRoot,
                unsigned int major, unsigned int minor)
{
  // Numbers 0:0 stand for unknown, so they are never compared; otherwise a partition without
  // numbers would match a mount that also shows 0:0.
  if ((major != 0 || minor != 0) && mount.major == major && mount.minor == minor)
    return true;
  // The source is tried under the real /dev as well as under the configured root, since a mount
  // table may name /dev/sdb1 even when the device root points elsewhere.
  return mount.source == "/dev/" + kernelName || mount.source == devRoot + "/" + kernelName;
}

// Matches only partitions that were mounted when they were listed, because the numbers compared
// are the ones stored then. A partition mounted afterwards is not matched until the disks are
// enumerated again.
bool mountNamesPartition(const platform_mount &mount, const PartitionVolume *partition, const std::string &devRoot)
{
  const VolumeMount &known = partition->mount();
  if (known.mountPoints.isEmpty())
    return false;
  return mountNames(mount, deviceKernelName(partition->devicePath()), devRoot, known.major, known.minor);
}

// Gathers every mount point of one kernel partition in mount-table order; the file-system name
// comes from the first match. The device numbers are filled in even when nothing matched, so
// callers tell an unmounted partition by its empty mountPoints.
VolumeMount mountOf(const std::vector<platform_mount> &mounts, const platform_partition &kernel,
                    const std::string &devRoot)
{
  VolumeMount found;
  for (const platform_mount &mount : mounts) {
    if (!mountNames(mount, kernel.name, devRoot, kernel.major, kernel.minor))
      continue;
    if (found.mountPoints.isEmpty())
      found.fileSystemName = fromLocal(mount.fs_type);
    found.mountPoints.append(fromLocal(mount.mount_point));
  }
  found.major = kernel.major;
  found.minor = kernel.minor;
  return found;
}

// The disk's model, or its device path when it has none: the window shows
// the size and the read-only mark beside the name on their own.
QString diskName(disk_desc *disk)
{
  if (disk->model != nullptr && disk->model[0] != '\0')
    return QString::fromLocal8Bit(disk->model).trimmed();
  return QString::fromLocal8Bit(disk->device);
}

QString partitionLabel(const part_desc *part)
{
  // The length is bounded by the field's size, so a label that fills the field without a
  // terminating zero is not read past its end.
  const int length = static_cast<int>(qstrnlen(part->label, PART_TEXT_SIZE));
  return length != 0 ? QString::fromUtf8(part->label, length) : QStringLiteral("no label");
}

// The kinds whose file systems the listing engine reads, by the name an
// unmounted partition of the kind is shown with.
struct ReadableKind {
  int upartType;
  const char *name;
};

const ReadableKind kReadableKinds[] = {
    {UP_FAT12, "FAT12"}, {UP_FAT16, "FAT16"}, {UP_FAT32, "FAT32"}, {UP_EXFAT, "exFAT"},
    {UP_NTFS, "NTFS"},   {UP_EXT2, "ext2"},   {UP_EXT3, "ext3"},   {UP_EXT4, "ext4"},
    {UP_HFSP, "HFS+"},   {UP_HFSX, "HFSX"},   {UP_UFS, "UFS"},     {UP_UFS2, "UFS2"},
};

// Returns null for UP_UNK and for known kinds outside the table; recognise() treats these two
// cases differently.
const char *readableKindName(int upartType)
{
  for (const ReadableKind &kind : kReadableKinds)
    if (kind.upartType == upartType)
      return kind.name;
  return nullptr;
}

quint16 fsCodeOfListingType(quint32 type)
{
  if (TSK_FS_TYPE_ISFAT(type))
    return FsCodeFat32;
  return TSK_FS_TYPE_ISNTFS(type) ? FsCodeNtfs : FsCodeOther;
}

// What an unmounted partition holds that the program reads.
struct Recognised {
  QString fileSystemName;  // empty when nothing
  QString label;
  quint16 fsCode = FsCodeNone;
};

// The table's own check of the partition's type comes first; a partition
// whose type says nothing (a FAT file system in a "Linux" partition) is
// probed with every kind's check; one that no check confirms but that the
// listing engine's tolerant opens read (a damaged boot sector) is read by them.
Recognised recognise(disk_desc *disk, const part_desc *part)
{
  part_desc probed;
  // The probe writes its findings into the descriptor it is given, so it works on a copy and the
  // table's own entry keeps its type and label.
  part_desc_copy(&probed, part);
  if (probed.upart_type == UP_UNK)
    fs_kind_probe(disk, &probed);
  Recognised found;
  if (const char *name = readableKindName(probed.upart_type)) {
    found.fileSystemName = QLatin1String(name);
    found.label = partitionLabel(&probed);
    found.fsCode = enumeratedFsCode(probed.upart_type);
    return found;
  }
  // A type that is known but not in the table ends the search with an empty result; only a still
  // unknown one goes on to the tolerant opens.
  if (probed.upart_type != UP_UNK)
    return found;
  ImageFileSystemInfo info;
  // The raw type means that no file system was found, so a successful probe with that type still
  // counts as nothing.
  if (probeFileSystemAt(QString::fromLocal8Bit(disk->device), part->part_offset, &info, part->part_size) &&
      info.type != TSK_FS_TYPE_RAW) {
    found.fileSystemName = fileSystemTypeName(info.type);
    found.label = partitionLabel(part);
    found.fsCode = fsCodeOfListingType(info.type);
  }
  return found;
}

}  // namespace

VolumeManagerWin32::VolumeManagerWin32(bool enumerateNow, int, const VolumeManagerRoots &roots) : roots_(roots)
{
  if (enumerateNow)
    enumerate();
}

VolumeManagerWin32::~VolumeManagerWin32()
{
  freeAll();
}

bool VolumeManagerWin32::enumerate()
{
  // Only the disks are dropped here; the opened image survives a plain enumerate(), while
  // refresh() discards it through freeAll().
  for (int i = 0; i < diskCount_; i++)
    delete disks_[i];
  diskCount_ = 0;
  extents_.clear();

  refusedDisks_ = 0;
  disk_list_node *list = nullptr;
  for (const std::string &path : platform_list_disks(roots_.sysfs, roots_.dev)) {
    disk_desc *disk = file_test_availability_win32(path.c_str(), nullptr, DISK_READAHEAD_32K);
    // Counts just the disks whose opening was refused, so one that failed for another reason does
    // not add to the number.
    if (disk == nullptr && platform_open_refused(path.c_str()))
      refusedDisks_++;
    list = disk_list_add(list, disk);
  }
  hd_update_all_geometry(list);
  for (disk_list_node *node = list; node != nullptr; node = node->next) {
    // The cached disk replaces the plain one in the node, so table detection, the partition
    // listing and the probes all read through the cache.
    node->disk = disk_read_cache_new(node->disk, DISK_READAHEAD_32K);
    autodetect_arch(node->disk);
  }
  // Disks beyond the kDiskSlots places of disks_ are left out, but they remain in the list and are
  // freed with it.
  for (disk_list_node *node = list; node != nullptr && diskCount_ < kDiskSlots; node = node->next) {
    disk_desc *disk = node->disk;
    const quint16 bus = strstr(disk->description(disk), "/dev/hd") != nullptr ? 2 : 1;
    DiskVolume *volume = new DiskVolume(diskName(disk), QString::fromLocal8Bit(disk->device), disk->disk_size,
                                        disk->sector_size, diskCount_, bus, partition_table_kind(disk->arch),
                                        platform_disk_removable(disk->device, roots_.sysfs));
    volume->setReadOnly(platform_disk_read_only(disk->device, roots_.sysfs));
    listPartitions(volume, disk);
    disks_[diskCount_++] = volume;
  }
  disk_list_free(list);
  enumerated_ = true;
  return true;
}

// Adds the partitions of one opened disk to its volume and their extents to extents_. The disk's
// arch must be set beforehand, by autodetection in enumerate() or from the requested table kind in
// rescanDisk(); without a table reader nothing is added.
void VolumeManagerWin32::listPartitions(DiskVolume *volume, disk_desc *disk)
{
  std::vector<platform_partition> kernel = platform_list_partitions(disk->device, roots_.sysfs);
  const std::vector<platform_mount> mounts = platform_read_mountinfo(roots_.mountinfo.c_str());
  if (kernel.empty()) {
    // A file system made on the whole disk: the kernel has no partition, and
    // only a table entry at the disk's first byte (the file system itself)
    // can match the disk taken as one.
    platform_partition whole = {deviceKernelName(QString::fromLocal8Bit(disk->device)), 0, disk->disk_size, 0, 0};
    platform_disk_numbers(disk->device, &whole.major, &whole.minor, roots_.sysfs);
    kernel.push_back(whole);
  }
  if (kernel.empty() || disk->arch == nullptr || disk->arch->read_part == nullptr)
    return;

  part_list_node *list = disk->arch->read_part(disk, 0);
  const quint32 sectorSize = disk_sector_size(disk);
  for (const part_list_node *node = list; node != nullptr; node = node->next) {
    const part_desc *part = node->part;
    // An extended partition only holds others; it is never offered itself.
    if (part->status == STATUS_EXT || part->status == STATUS_EXT_IN_EXT)
      continue;
    const platform_partition *match = nullptr;
    for (const platform_partition &candidate : kernel)
      if (candidate.start == part->part_offset) {
        match = &candidate;
        break;
      }
    // A table entry that the kernel made no partition for is skipped. On a disk taken whole the
    // only candidate starts at 0, so an entry at 1048576 finds no match.
    if (match == nullptr)
      continue;

    const VolumeMount mount = mountOf(mounts, *match, roots_.dev);
    const bool mounted = !mount.mountPoints.isEmpty();
    // A mounted partition is not probed, since the mount table already names its file system; the
    // disk is read only for unmounted ones.
    const Recognised recognised = mounted ? Recognised() : recognise(disk, part);
    const bool lettered = mounted || !recognised.fileSystemName.isEmpty();
    quint16 code = enumeratedFsCode(part->upart_type);
    QString name = partitionLabel(part);
    const QString kernelNode = fromLocal(roots_.dev + "/" + match->name);
    QString devicePath = QLatin1String(kNoLetter);
    QString rootText = QLatin1String(kNoLetter);
    // Unless the free space of a mounted file system can be asked for, the partition's whole size
    // stands as available.
    quint64 available = part->part_size;
    if (lettered) {
      // For a kernel partition sdb1 under the default root this gives the device path "/dev/sdb1"
      // and the root text "sdb1:/". Unlettered partitions keep kNoLetter in both, so neither tells
      // them apart.
      devicePath = kernelNode;
      rootText = fromLocal(match->name) + QStringLiteral(":/");
    }
    // A label DATA is shown as "DATA (/mnt/usb)" when mounted and as "DATA (NTFS)" when only
    // recognised. The code of a mounted partition comes from the table's type, that of a
    // recognised one from the probe, which may know more.
    if (mounted) {
      name += QStringLiteral(" (%1)").arg(mount.mountPoints.first());
      if (code != FsCodeNone)
        available = platform_free_bytes(mount.mountPoints.first().toLocal8Bit().constData());
    } else if (lettered) {
      name = QStringLiteral("%1 (%2)").arg(recognised.label, recognised.fileSystemName);
      code = recognised.fsCode;
    }
    PartitionVolume *partition = volume->addPartition(name, devicePath, rootText, part->part_size, available,
                                                      part->order, code, part->status == STATUS_PRIM_BOOT ? 1 : 0);
    if (partition == nullptr)
      break;
    // The node is stored for unlettered partitions too, which is how findVolumeByDevicePath() can
    // still find them.
    partition->setNodePath(kernelNode);
    if (mounted)
      partition->setMount(mount);
    else if (lettered)
      partition->setFileSystemName(recognised.fileSystemName);
    // Extents are in the disk's sectors: a start at byte 1048576 with 512-byte sectors becomes
    // first sector 2048.
    extents_.append({devicePath, volume->devicePath(), part->part_offset / sectorSize, part->part_size / sectorSize});
  }
  part_list_free(list);
}

// Deletes the image along with the disks, so every Volume pointer obtained earlier is invalid
// afterwards.
bool VolumeManagerWin32::refresh(bool)
{
  freeAll();
  return enumerate();
}

// Can be called repeatedly, as the counts and pointers are reset. enumerated_ is left as it was;
// diskAt() returns null afterwards because the count is 0.
void VolumeManagerWin32::freeAll()
{
  for (int i = 0; i < diskCount_; i++) {
    delete disks_[i];
    disks_[i] = nullptr;
  }
  diskCount_ = 0;
  delete image_;
  image_ = nullptr;
  imageCount_ = 0;
  extents_.clear();
}

bool VolumeManagerWin32::isMounted(const Volume *volume) const
{
  return hasDriveLetter(volume);
}

bool VolumeManagerWin32::dismountVolume(const Volume *)
{
  return false;
}

// Reads the mount table on each call, so a partition unmounted since it was listed gives false at
// once, even though its root text still shows a letter.
bool VolumeManagerWin32::hasDriveLetter(const Volume *volume) const
{
  if (volume == nullptr || volume->kind() != VolumePartition)
    return false;
  const PartitionVolume *partition = static_cast<const PartitionVolume *>(volume);
  for (const platform_mount &mount : platform_read_mountinfo(roots_.mountinfo.c_str()))
    if (mountNamesPartition(mount, partition, roots_.dev))
      return true;
  return false;
}

Volume *VolumeManagerWin32::diskAt(int index) const
{
  if (!enumerated_ || index < 0 || index >= diskCount_)
    return nullptr;
  return disks_[index];
}

// Goes from the path to its nearest existing folder, from there to the mount holding it, and then
// to the listed partition that mount names. Null when any of these steps finds nothing, for
// example on a network mount.
Volume *VolumeManagerWin32::findPartitionByPath(const QString &path) const
{
  const std::string folder = platform_nearest_existing_folder(path.toLocal8Bit().constData());
  if (folder.empty())
    return nullptr;
  const std::vector<platform_mount> mounts = platform_read_mountinfo(roots_.mountinfo.c_str());
  const platform_mount *mount = platform_mount_of(mounts, folder);
  if (mount == nullptr)
    return nullptr;
  for (int d = 0; d < diskCount_; d++)
    for (int p = 0; p < disks_[d]->partitionCount(); p++) {
      PartitionVolume *partition = disks_[d]->partitionAt(p);
      if (mountNamesPartition(*mount, partition, roots_.dev))
        return partition;
    }
  return nullptr;
}

Volume *VolumeManagerWin32::findVolumeByDevicePath(const QString &devicePath) const
{
  // Every unlettered partition has this text as its device path, so without the check the first of
  // them would be returned for it.
  if (devicePath == QLatin1String(kNoLetter))
    return nullptr;
  for (int d = 0; d < diskCount_; d++) {
    if (disks_[d]->devicePath() == devicePath)
      return disks_[d];
    for (int p = 0; p < disks_[d]->partitionCount(); p++) {
      PartitionVolume *partition = disks_[d]->partitionAt(p);
      if (partition->devicePath() == devicePath || partition->nodePath() == devicePath)
        return partition;
    }
  }
  return nullptr;
}

Volume *VolumeManagerWin32::findDiskByPath(const QString &path) const
{
  const Volume *partition = findPartitionByPath(path);
  return partition != nullptr ? partition->parentDisk() : nullptr;
}

Volume *VolumeManagerWin32::imageAt(int index) const
{
  return index == 0 && imageCount_ > 0 ? image_ : nullptr;
}

void VolumeManagerWin32::setImage(Volume *image)
{
  // Setting the image that is already held must not delete it, or the pointer stored next would be
  // dangling. Null clears the image.
  if (image_ != image)
    delete image_;
  image_ = image;
  imageCount_ = image != nullptr ? 1 : 0;
}

bool VolumeManagerWin32::removeImage(const QString &name)
{
  if (image_ == nullptr || (!name.isEmpty() && image_->name() != name))
    return false;
  delete image_;
  image_ = nullptr;
  imageCount_ = 0;
  return true;
}

Volume *VolumeManagerWin32::findSavedVolume(quint16 kind, const QString &devicePath, const QString &diskName,
                                            const QString &rootOrImagePath, quint64 size, quint64) const
{
  if (kind == VolumeImage) {
    // Only the loaded image itself: another file is another volume, whatever its size.
    const QFileInfo file(rootOrImagePath);
    // The path must be the loaded image's own, and the file must still exist with exactly the
    // stored size.
    if (image_ != nullptr && image_->imagePath() == rootOrImagePath && file.isFile() &&
        static_cast<quint64>(file.size()) == size)
      return image_;
    return nullptr;
  }
  for (int d = 0; d < diskCount_; d++) {
    DiskVolume *disk = disks_[d];
    if (disk->devicePath() != devicePath)
      continue;
    // A disk is accepted by its device path alone; the stored disk name is compared only for
    // partitions.
    if (kind == VolumeDisk)
      return disk;
    if (kind != VolumePartition || disk->name() != diskName)
      continue;
    for (int p = 0; p < disk->partitionCount(); p++) {
      PartitionVolume *partition = disk->partitionAt(p);
      // Unlettered partitions share one root text, so for them the size decides, and the first of
      // equal size is taken.
      const bool sameRoot = partition->rootPath().compare(rootOrImagePath, Qt::CaseInsensitive) == 0 ||
                            partition->devicePath() == rootOrImagePath;
      if (sameRoot && partition->size() == size)
        return partition;
    }
  }
  return nullptr;
}
