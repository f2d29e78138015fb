#include "engine/volume.h"

#include "disk/io/lists.h"
#include "disk/tables/part_desc.h"
#include "disk/tables/partition.h"

const char *const kNoLetter = "No Letter";

Volume::Volume(VolumeKind kind, const QString &name, const QString &devicePath, quint64 size, quint64 availableBytes,
               quint32 sectorSize, qint32 order)
    : name_(name), devicePath_(devicePath), size_(size), availableBytes_(availableBytes), sectorSize_(sectorSize),
      order_(order), kind_(kind)
{
}

Volume::~Volume() = default;

QString Volume::rootPath() const
{
  return kind_ == VolumePartition ? static_cast<const PartitionVolume *>(this)->rootText_ : QString();
}

QString Volume::imagePath() const
{
  return kind_ == VolumeImage ? static_cast<const ImageVolume *>(this)->imagePath_ : QString();
}

quint16 Volume::fsCode() const
{
  if (kind_ == VolumePartition)
    return static_cast<const PartitionVolume *>(this)->fsCode_;
  if (kind_ == VolumeImage)
    return static_cast<const ImageVolume *>(this)->fsCode_;
  return FsCodeNone;
}

quint8 Volume::bootable() const
{
  if (kind_ == VolumePartition)
    return static_cast<const PartitionVolume *>(this)->bootable_;
  if (kind_ == VolumeImage)
    return static_cast<const ImageVolume *>(this)->flag_;
  return 0;
}

DiskVolume *Volume::parentDisk() const
{
  return kind_ == VolumePartition ? static_cast<const PartitionVolume *>(this)->parentDisk_ : nullptr;
}

QString Volume::fileSystemName() const
{
  return kind_ == VolumePartition ? static_cast<const PartitionVolume *>(this)->mount_.fileSystemName : QString();
}

QString Volume::listingPath() const
{
  if (kind_ == VolumePartition && !static_cast<const PartitionVolume *>(this)->listingPath_.isEmpty())
    return static_cast<const PartitionVolume *>(this)->listingPath_;
  return devicePath_;
}

quint64 Volume::listingOffset() const
{
  return kind_ == VolumePartition ? static_cast<const PartitionVolume *>(this)->listingOffset_ : 0;
}

int Volume::partitionCount() const
{
  return kind_ == VolumeDisk ? static_cast<const DiskVolume *>(this)->count_ : 0;
}

PartitionVolume *Volume::partitionAt(int index) const
{
  if (kind_ != VolumeDisk || index < 0 || index >= partitionCount())
    return nullptr;
  return static_cast<const DiskVolume *>(this)->partitions_[index];
}

void Volume::clearPartitions()
{
  if (kind_ != VolumeDisk)
    return;
  DiskVolume *disk = static_cast<DiskVolume *>(this);
  for (int i = 0; i < disk->count_; i++) {
    delete disk->partitions_[i];
    disk->partitions_[i] = nullptr;
  }
  disk->count_ = 0;
}

QString Volume::typeText() const
{
  const bool removable = kind_ == VolumeDisk && static_cast<const DiskVolume *>(this)->removable_;
  return removable ? QStringLiteral("Removable") : QStringLiteral("Internal");
}

PartitionVolume::PartitionVolume(DiskVolume *parentDisk, const QString &name, const QString &devicePath,
                                 const QString &rootText, quint64 size, quint64 availableBytes, quint32 sectorSize,
                                 qint32 order, quint16 fsCode, quint8 bootable)
    : Volume(VolumePartition, name, devicePath, size, availableBytes, sectorSize, order), parentDisk_(parentDisk),
      rootText_(rootText), fsCode_(fsCode), bootable_(bootable)
{
}

DiskVolume::DiskVolume(const QString &name, const QString &devicePath, quint64 size, quint32 sectorSize, qint32 order,
                       quint16 busValue, int tableKind, bool removable)
    : Volume(VolumeDisk, name, devicePath, size, 0, sectorSize, order), busValue_(busValue), tableKind_(tableKind),
      removable_(removable)
{
}

DiskVolume::~DiskVolume()
{
  clearPartitions();
}

PartitionVolume *DiskVolume::addPartition(const QString &name, const QString &devicePath, const QString &rootText,
                                          quint64 size, quint64 availableBytes, qint32 order, quint16 fsCode,
                                          quint8 bootable)
{
  if (count_ >= kMaxPartitions)
    return nullptr;
  PartitionVolume *partition = new PartitionVolume(this, name, devicePath, rootText, size, availableBytes,
                                                   sectorSize(), order, fsCode, bootable);
  partitions_[count_++] = partition;
  return partition;
}

ImageVolume::ImageVolume(const QString &name, const QString &imagePath, quint64 size, quint64 availableBytes,
                         quint32 sectorSize, quint16 fsCode, quint8 flag)
    : Volume(VolumeImage, name, imagePath, size, availableBytes, sectorSize, 0), imagePath_(imagePath),
      fsCode_(fsCode), flag_(flag)
{
}

namespace {

struct FoundKind {
  int upartType;
  const char *name;
  quint16 code;
};

const FoundKind kFoundKinds[] = {
    {UP_EXFAT, "EXFAT", FsCodeExfat}, {UP_FAT12, "FAT12", FsCodeFat12}, {UP_FAT16, "FAT16", FsCodeFat16},
    {UP_FAT32, "FAT32", FsCodeFat32}, {UP_NTFS, "NTFS", FsCodeNtfs},
};

const FoundKind *foundKindOf(int upartType)
{
  for (const FoundKind &kind : kFoundKinds)
    if (kind.upartType == upartType)
      return &kind;
  return nullptr;
}

}  // namespace

bool isFoundPartitionKind(int upartType)
{
  return upartType != UP_EXTENDED;
}

bool hasDirectoryReaderKind(int upartType)
{
  return upartType == UP_FAT12 || upartType == UP_FAT16 || upartType == UP_FAT32 || upartType == UP_NTFS;
}

bool isListedFoundPartitionKind(int upartType)
{
  static const int kSleuthKitKinds[] = {UP_EXFAT, UP_EXT2, UP_EXT3, UP_EXT4, UP_HFS,
                                        UP_HFSP,  UP_HFSX, UP_UFS,  UP_UFS2};
  if (hasDirectoryReaderKind(upartType))
    return true;
  for (int kind : kSleuthKitKinds)
    if (kind == upartType)
      return true;
  return false;
}

const char *foundPartitionKindName(int upartType, quint16 *fsCode)
{
  const FoundKind *kind = foundKindOf(upartType);
  if (fsCode != nullptr)
    *fsCode = kind != nullptr ? kind->code : quint16(FsCodeOther);
  return kind != nullptr ? kind->name : nullptr;
}

DiskVolume *makeFoundPartitionsDisk(const Volume *disk, const part_list_node *found)
{
  const DiskVolume *source = disk->kind() == VolumeDisk ? static_cast<const DiskVolume *>(disk) : nullptr;
  DiskVolume *result = new DiskVolume(disk->name(), disk->devicePath(), disk->size(), disk->sectorSize(),
                                      disk->order(), source ? source->busValue() : 1,
                                      source ? source->tableKind() : PT_NONE, source ? source->removable() : false);
  int number = 0;
  for (const part_list_node *node = found; node != nullptr; node = node->next) {
    const part_desc *part = node->part;
    if (!isFoundPartitionKind(part->upart_type))
      continue;
    // A kind no reader lists is still shown, by the name the tables give
    // it, and carved.
    quint16 code = FsCodeOther;
    const char *typeName = foundPartitionKindName(part->upart_type, &code);
    if (typeName == nullptr)
      typeName = get_arch_none()->type_name(part);
    const QString devicePath =
        QStringLiteral("%1 %2").arg(number).arg(QLatin1String(typeName != nullptr ? typeName : "Unknown"));
    const QString label = QString::fromUtf8(part->label, static_cast<int>(qstrnlen(part->label, PART_TEXT_SIZE)));
    // A found partition has no mount; its root text only has to differ from
    // kNoLetter, so that the engines treat it as a partition with a file system.
    PartitionVolume *partition =
        result->addPartition(label, devicePath, devicePath + QStringLiteral(":/"), part->part_size, part->part_size,
                             part->order, code, part->status == STATUS_PRIM_BOOT ? 1 : 0);
    if (partition == nullptr)
      break;
    // The listing engine reads a kind no directory reader lists on the disk itself.
    partition->setListingPlace(disk->devicePath(), part->part_offset);
    number++;
  }
  return result;
}
