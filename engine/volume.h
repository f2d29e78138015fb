// What the user can choose to scan: a physical disk, a partition of it, or a
// disk-image file.
#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

struct part_list_node;
class DiskVolume;
class PartitionVolume;

enum VolumeKind { VolumePartition = 1, VolumeDisk = 2, VolumeImage = 3 };

enum VolumeFsCode : quint16 {
  FsCodeNone = 0,
  FsCodeFat12 = 1,
  FsCodeFat16 = 2,
  FsCodeFat32 = 3,
  FsCodeNtfs = 4,
  FsCodeExfat = 26,
  FsCodeOther = 255,
};

// The root text and device path of a partition that has no mounted file system.
extern const char *const kNoLetter;

class Volume {
public:
  virtual ~Volume();
  Volume(const Volume &) = delete;
  Volume &operator=(const Volume &) = delete;

  const QString &name() const { return name_; }
  const QString &devicePath() const { return devicePath_; }
  quint64 size() const { return size_; }
  quint64 availableBytes() const { return availableBytes_; }
  quint32 sectorSize() const { return sectorSize_; }
  qint32 order() const { return order_; }
  VolumeKind kind() const { return kind_; }

  // Partition and image; the answers for the other kinds are empty or zero.
  QString rootPath() const;
  QString imagePath() const;
  quint16 fsCode() const;
  // A partition's bootable byte; the flag byte of an image.
  quint8 bootable() const;
  DiskVolume *parentDisk() const;
  // The mount's file-system type of a mounted partition, the recognised
  // kind's name of an unmounted one that has a letter, else empty.
  QString fileSystemName() const;
  // Where the listing engine reads the file system: the device path from its
  // start, except for a partition of a whole-disk image, read inside the
  // image file.
  QString listingPath() const;
  quint64 listingOffset() const;

  // Held around each read of this volume through an engine's opened handle,
  // which serves one thread at a time (a disk's read cache, the file-system
  // library's state): the job's reads on the worker, a preview's on the GUI
  // thread, a thumbnail's on its loader.
  QMutex &readLock() const { return readLock_; }

  // Disk.
  int partitionCount() const;
  PartitionVolume *partitionAt(int index) const;
  void clearPartitions();
  QString typeText() const;

protected:
  void setSpace(quint64 size, quint64 availableBytes)
  {
    size_ = size;
    availableBytes_ = availableBytes;
  }
  Volume(VolumeKind kind, const QString &name, const QString &devicePath, quint64 size, quint64 availableBytes,
         quint32 sectorSize, qint32 order);

private:
  QString name_;
  QString devicePath_;
  quint64 size_;
  quint64 availableBytes_;
  quint32 sectorSize_;
  qint32 order_;
  VolumeKind kind_;
  mutable QMutex readLock_;
};

// Where a partition's file system is mounted, for a partition that "has a letter".
struct VolumeMount {
  QStringList mountPoints;  // every place it is mounted, in mount-table order
  QString fileSystemName;   // the mount's type ("vfat", "ntfs3", "fuseblk", ...)
  unsigned int major = 0;   // the device numbers by which the mount table names it
  unsigned int minor = 0;
};

class PartitionVolume : public Volume {
public:
  // The root text is stored as given: "<kernel name>:/" for a mounted
  // partition, kNoLetter for one without a mount.
  PartitionVolume(DiskVolume *parentDisk, const QString &name, const QString &devicePath, const QString &rootText,
                  quint64 size, quint64 availableBytes, quint32 sectorSize, qint32 order, quint16 fsCode,
                  quint8 bootable);

  const VolumeMount &mount() const { return mount_; }
  void setMount(const VolumeMount &mount) { mount_ = mount; }
  // The file-system name of a partition that has a letter without a mount.
  void setFileSystemName(const QString &name) { mount_.fileSystemName = name; }
  void setListingPlace(const QString &path, quint64 offset)
  {
    listingPath_ = path;
    listingOffset_ = offset;
  }
  // The kernel's node of the partition ("/dev/sdb1"), whether it has a letter
  // or not: one whose file system no check recognises is still named by it.
  const QString &nodePath() const { return nodePath_; }
  void setNodePath(const QString &path) { nodePath_ = path; }
  // What a refresh of a lettered partition read again.
  void refreshSpace(quint64 size, quint64 availableBytes, const QString &rootText)
  {
    setSpace(size, availableBytes);
    rootText_ = rootText;
  }

private:
  friend class Volume;
  DiskVolume *parentDisk_;
  QString rootText_;
  quint16 fsCode_;
  quint8 bootable_;
  VolumeMount mount_;
  QString listingPath_;
  quint64 listingOffset_ = 0;
  QString nodePath_;
};

class DiskVolume : public Volume {
public:
  enum { kMaxPartitions = 29, kPartitionSlots = 30 };

  DiskVolume(const QString &name, const QString &devicePath, quint64 size, quint32 sectorSize, qint32 order,
             quint16 busValue, int tableKind, bool removable);
  ~DiskVolume() override;

  // Null once the disk holds kMaxPartitions.
  PartitionVolume *addPartition(const QString &name, const QString &devicePath, const QString &rootText,
                                quint64 size, quint64 availableBytes, qint32 order, quint16 fsCode, quint8 bootable);
  QString displayName() const { return QStringLiteral("Harddisk%1").arg(order()); }
  quint16 busValue() const { return busValue_; }
  int tableKind() const { return tableKind_; }
  bool removable() const { return removable_; }
  // The medium refuses writes (the kernel marks it read-only).
  bool readOnly() const { return readOnly_; }
  void setReadOnly(bool readOnly) { readOnly_ = readOnly; }

private:
  friend class Volume;
  quint16 busValue_;
  int tableKind_;
  bool removable_;
  bool readOnly_ = false;
  PartitionVolume *partitions_[kPartitionSlots] = {};
  int count_ = 0;
};

class ImageVolume : public Volume {
public:
  // flag: 1 for an image the user opened; a saved result's row keeps the
  // stored bootable byte in it.
  ImageVolume(const QString &name, const QString &imagePath, quint64 size, quint64 availableBytes,
              quint32 sectorSize, quint16 fsCode, quint8 flag);

private:
  friend class Volume;
  QString imagePath_;
  quint16 fsCode_;
  quint8 flag_;
};

// A disk of the partitions a lost-partition search found: one partition per
// FAT, exFAT or NTFS partition in the list, named "<n> <kind>" in list order.
DiskVolume *makeFoundPartitionsDisk(const Volume *disk, const part_list_node *found);
// Whether a found partition of this kind becomes a partition of that disk.
bool isFoundPartitionKind(int upartType);
// The name such a partition's device path and folder carry ("FAT32"), and
// its exact file-system code; null and FsCodeOther for other kinds.
const char *foundPartitionKindName(int upartType, quint16 *fsCode = nullptr);
// True for the kinds whose files a found partition lists: FAT and NTFS by
// the directory readers, the others The Sleuth Kit opens by the listing engine.
bool isListedFoundPartitionKind(int upartType);
bool hasDirectoryReaderKind(int upartType);
