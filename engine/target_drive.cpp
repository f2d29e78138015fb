/*
 * Judges a target path by passing its encoded form to the platform layer for space, permission and
 * drive type. The refusal test starts from the drive test, then compares device paths with the
 * scanned volume.
 */
#include "engine/target_drive.h"

#include "engine/volume.h"
#include "engine/volume_manager.h"
#include "platform/storage.h"

#include <QFile>
#include <QFileInfo>

quint64 targetFreeBytes(const QString &path)
{
  return platform_free_bytes(QFile::encodeName(path).constData());
}

bool canWriteTarget(const QString &path)
{
  return platform_can_create_in(QFile::encodeName(path).constData());
}

quint64 imageTargetRoom(const QString &imagePath)
{
  const QFileInfo existing(imagePath);
  // With 10 GB free and a 4 GB file to replace, the room is 14 GB; a missing file or a directory
  // adds 0.
  const quint64 replaced = existing.isFile() ? static_cast<quint64>(existing.size()) : 0;
  return targetFreeBytes(imagePath) + replaced;
}

bool isDriveOnFixedDisk(const QString &path, const QString &mountinfoPath)
{
  // A named local keeps the bytes alive while the platform call uses their pointer.
  const QByteArray mountinfo = QFile::encodeName(mountinfoPath);
  return platform_is_on_fixed_disk(QFile::encodeName(path).constData(),
                                   mountinfoPath.isEmpty() ? nullptr : mountinfo.constData());
}

TargetRefusal targetRefusal(const QString &path, const Volume *source, const VolumeManager *volumes,
                            const QString &mountinfoPath)
{
  if (!isDriveOnFixedDisk(path, mountinfoPath))
    return TargetRefusal::NotWritable;
  if (source == nullptr || volumes == nullptr)
    return TargetRefusal::None;
  if (source->kind() == VolumeDisk) {
    const Volume *disk = volumes->findDiskByPath(path);
    if (disk != nullptr && disk->devicePath() == source->devicePath())
      return TargetRefusal::OnSourceDisk;
  } else if (source->kind() == VolumePartition) {
    // Another partition of the same disk passes here, unlike with a whole-disk source.
    const Volume *partition = volumes->findPartitionByPath(path);
    if (partition != nullptr && partition->devicePath() == source->devicePath())
      return TargetRefusal::OnSourcePartition;
  }
  return TargetRefusal::None;
}
