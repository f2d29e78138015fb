// The machine's disks and their partitions, and the one opened image, as the
// volumes a wizard offers. Disks come from the platform's disk list, their
// partitions from the partition table the disk layer reads, kept only where
// the kernel made a partition at the same start. A partition stands for one
// with a drive letter when its file system is mounted, or when it holds one
// the program reads, mounted or not: users unmount a disk before recovering
// from it.
#pragma once

#include <QList>
#include <QString>

#include <string>

#include "engine/volume.h"

struct disk_desc;

// Where the platform is read; tests point these at fake trees.
struct VolumeManagerRoots {
  std::string sysfs = "/sys";
  std::string dev = "/dev";
  std::string mountinfo = "/proc/self/mountinfo";
};

// The stretch of a disk that a lettered (mounted) partition covers; the
// partitions without a mount get one each too, with kNoLetter as device name.
struct DriveLetterExtent {
  QString deviceName;
  QString diskPath;
  quint64 firstSector = 0;
  quint64 sectorCount = 0;
};

class VolumeManager {
public:
  virtual ~VolumeManager() = default;
  virtual bool enumerate() = 0;
  virtual bool refresh(bool preStep) = 0;
  virtual void freeAll() = 0;
  virtual bool isMounted(const Volume *volume) const = 0;
  virtual bool dismountVolume(const Volume *volume) = 0;
  virtual bool hasDriveLetter(const Volume *volume) const = 0;
  virtual int diskCount() const = 0;
  virtual Volume *diskAt(int index) const = 0;
  virtual bool isEnumerated() const = 0;
  virtual Volume *findDiskByPath(const QString &path) const = 0;
  virtual Volume *findPartitionByPath(const QString &path) const = 0;
  virtual int imageCount() const = 0;
  virtual Volume *imageAt(int index) const = 0;
  virtual void setImage(Volume *image) = 0;
  virtual bool removeImage(const QString &name) = 0;
  virtual Volume *findSavedVolume(quint16 kind, const QString &devicePath, const QString &diskName,
                                  const QString &rootOrImagePath, quint64 size, quint64 availableBytes) const = 0;
};

class VolumeManagerWin32 : public VolumeManager {
public:
  enum { kDiskSlots = 30 };

  explicit VolumeManagerWin32(bool enumerateNow, int unused = 0, const VolumeManagerRoots &roots = {});
  ~VolumeManagerWin32() override;
  VolumeManagerWin32(const VolumeManagerWin32 &) = delete;
  VolumeManagerWin32 &operator=(const VolumeManagerWin32 &) = delete;

  bool enumerate() override;
  bool refresh(bool preStep) override;
  void freeAll() override;
  bool isMounted(const Volume *volume) const override;
  // Never dismounts: every road only reads what it scans.
  bool dismountVolume(const Volume *volume) override;
  // True while the partition's file system is mounted.
  bool hasDriveLetter(const Volume *volume) const override;
  int diskCount() const override { return diskCount_; }
  Volume *diskAt(int index) const override;
  bool isEnumerated() const override { return enumerated_; }
  // The disk, or the mounted partition, whose file system holds `path` (or
  // its nearest existing folder).
  Volume *findDiskByPath(const QString &path) const override;
  Volume *findPartitionByPath(const QString &path) const override;
  // The disk or partition whose device path or kernel node is `devicePath`
  // ("/dev/sdb1"), or null; a partition without a letter is found by its node.
  Volume *findVolumeByDevicePath(const QString &devicePath) const;
  int imageCount() const override { return imageCount_; }
  Volume *imageAt(int index) const override;
  // The manager owns the image from then on; it replaces any earlier one.
  void setImage(Volume *image) override;
  // With an empty name any image, else the image of that name.
  bool removeImage(const QString &name) override;
  // The live volume a saved result names. A partition must lie on the disk
  // with the stored device path and name and have the stored size, so a
  // saved result never points into another disk.
  Volume *findSavedVolume(quint16 kind, const QString &devicePath, const QString &diskName,
                          const QString &rootOrImagePath, quint64 size, quint64 availableBytes) const override;

  const QList<DriveLetterExtent> &driveLetterExtents() const { return extents_; }
  // The disks the machine has that could not be opened for want of rights
  // (root or the disk group), at the last enumeration.
  int refusedDiskCount() const { return refusedDisks_; }

  // Not reached from the window: rebuilds one disk's partitions from its
  // table read as `tableKind`; false out of range or when it can't be opened.
  bool rescanDisk(int index, int tableKind);
  // After refreshLetteredPartitions, the first lettered partition with more
  // than `bytes` available that is not `source` (nor on it, for a disk).
  Volume *findPartitionWithFreeSpace(quint64 bytes, const Volume *source);
  // Whether `inner` lies inside `outer`: on the same partition, then
  // component by component.
  bool pathContains(const QString &outer, const QString &inner) const;
  // Partitions without a letter that a reader lists, and those only carved.
  int unletteredListedPartitionCount() const;
  int unletteredCarvedPartitionCount() const;
  // Reads the free bytes, length and root text of each lettered partition again.
  void refreshLetteredPartitions();

protected:
  void setRefusedDiskCount(int count) { refusedDisks_ = count; }

private:
  void listPartitions(DiskVolume *volume, disk_desc *disk);

  VolumeManagerRoots roots_;
  bool enumerated_ = false;
  int diskCount_ = 0;
  DiskVolume *disks_[kDiskSlots] = {};
  int imageCount_ = 0;
  Volume *image_ = nullptr;
  QList<DriveLetterExtent> extents_;
  int refusedDisks_ = 0;
};

// The code a partition found on a machine disk gets for a file-system kind:
// 0 unknown, 3 any FAT, 4 NTFS, 255 anything else.
quint16 enumeratedFsCode(int upartType);
