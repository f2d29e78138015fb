// A volume manager over made-up disks, partitions and images, so windows can
// be built and tested without the machine's devices.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include "engine/volume_manager.h"

class FakeVolumeManager : public VolumeManagerWin32 {
public:
  FakeVolumeManager();
  ~FakeVolumeManager() override;

  // The manager most windows are shown with: "Fake Disk" (/dev/sdz, 8 GiB)
  // holding the mounted partition "DATA" (sdz1:/, FAT32, 6 GiB) and an
  // unmounted one without a label (2 GiB).
  static FakeVolumeManager *standard();

  DiskVolume *addDisk(const QString &name, const QString &devicePath, quint64 size, bool removable = false);
  // A mounted partition is "/dev/<kernelName>" with the root text "<kernelName>:/";
  // an unmounted one has kNoLetter for both.
  PartitionVolume *addPartition(DiskVolume *disk, const QString &label, const QString &kernelName, quint64 size,
                                bool mounted, quint16 fsCode = FsCodeFat32);
  // Answers findDiskByPath and findPartitionByPath for paths under `folder`.
  void setOwner(const QString &folder, Volume *disk, Volume *partition);
  // As a machine whose disks this user may not open.
  using VolumeManagerWin32::setRefusedDiskCount;

  bool enumerate() override { return true; }
  bool refresh(bool) override { return true; }
  void freeAll() override;
  bool isMounted(const Volume *volume) const override { return hasDriveLetter(volume); }
  bool hasDriveLetter(const Volume *volume) const override;
  int diskCount() const override { return disks_.size(); }
  Volume *diskAt(int index) const override;
  bool isEnumerated() const override { return true; }
  Volume *findDiskByPath(const QString &path) const override;
  Volume *findPartitionByPath(const QString &path) const override;
  int imageCount() const override { return image_ != nullptr ? 1 : 0; }
  Volume *imageAt(int index) const override { return index == 0 ? image_ : nullptr; }
  void setImage(Volume *image) override;
  bool removeImage(const QString &name) override;
  Volume *findSavedVolume(quint16 kind, const QString &devicePath, const QString &diskName,
                          const QString &rootOrImagePath, quint64 size, quint64 availableBytes) const override;

private:
  struct Owner {
    QString folder;
    Volume *disk;
    Volume *partition;
  };
  const Owner *ownerOf(const QString &path) const;

  QList<DiskVolume *> disks_;
  Volume *image_ = nullptr;
  QList<Owner> owners_;
};
