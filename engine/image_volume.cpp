#include "engine/image_volume.h"

#include <QFileInfo>

#include "engine/recovery_engine_tsk3.h"
#include "engine/volume.h"
#include "engine/volume_manager.h"

quint16 imageFsCode(quint32 fileSystemType)
{
  if (TSK_FS_TYPE_ISNTFS(fileSystemType))
    return FsCodeNtfs;
  if (fileSystemType == TSK_FS_TYPE_FAT16)
    return FsCodeFat16;
  if (fileSystemType == TSK_FS_TYPE_FAT32)
    return FsCodeFat32;
  return FsCodeNone;
}

Volume *openImageVolume(VolumeManager *volumes, const QString &path)
{
  if (path.isEmpty() || volumes == nullptr)
    return nullptr;
  ImageFileSystemInfo probe;
  if (!probeImageFileSystem(path, &probe))
    return nullptr;
  for (int i = 0; i < volumes->imageCount(); i++)
    if (volumes->imageAt(i)->devicePath() == path)
      return volumes->imageAt(volumes->imageCount() - 1);
  const QFileInfo file(path);
  if (!file.isFile())
    return nullptr;
  if (volumes->imageCount() > 0)
    volumes->removeImage(file.fileName());
  // An image is read in the sectors of the disk that holds the file.
  const Volume *holder = volumes->findDiskByPath(path);
  const quint32 sectorSize = holder != nullptr && holder->sectorSize() != 0 ? holder->sectorSize() : 512;
  volumes->setImage(new ImageVolume(file.fileName(), path, quint64(file.size()), 0, sectorSize,
                                    imageFsCode(probe.type), 1));
  return volumes->imageAt(volumes->imageCount() - 1);
}
