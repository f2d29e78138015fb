/*
 * Checks that a file can be scanned as a disk image and puts it into the volume manager as an
 * image volume. openImageVolume first asks imageRefusal for a reason against the file, then probes
 * its file system, and changes the manager only when both have passed. imageDiskSize serves twice:
 * as the last test in imageRefusal, where 0 means no image, and as the size of the new volume. The
 * type found by the probe goes through imageFsCode into that volume.
 */
#include "engine/image_volume.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "disk/io/disk_desc.h"
#include "engine/recovery_engine_tsk3.h"
#include "engine/volume.h"
#include "engine/volume_manager.h"

// FAT16 and FAT32 are matched by exact value, so a type the probe knows but this does not, such as
// FAT12, gives FsCodeNone; the image is still opened.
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

namespace {

const qint64 kSectorBytes = 512;

// The bytes of the disk the image holds: the file's, or those its header
// gives when one stands in front of the disk; 0 when it cannot be opened as
// an image.
quint64 imageDiskSize(const QString &path)
{
  disk_desc *disk = medium_open(QFile::encodeName(path).constData(), nullptr, 0);
  if (disk == nullptr)
    return 0;
  // Read before the release below, since the size comes from the descriptor when a header is
  // present. With an offset of 0, a file of 1048576 bytes counts as 1048576.
  const quint64 size = disk->offset != 0 ? disk->real_size : quint64(QFileInfo(path).size());
  disk_desc_release(disk);
  return size;
}

}  // namespace

QString imageRefusal(const QString &path)
{
  const QFileInfo file(path);
  const QString name = QDir::toNativeSeparators(path);
  if (!file.exists())
    return QCoreApplication::translate("ImageVolume", "The file \"%1\" does not exist.").arg(name);
  if (file.isDir())
    return QCoreApplication::translate("ImageVolume", "\"%1\" is a folder, not a disk image file.").arg(name);
  // Folders were answered above, so what exists and is still no regular file gets the device
  // message. QFileInfo follows links, so a link to a device ends here too.
  if (!file.isFile())
    return QCoreApplication::translate("ImageVolume",
                                       "\"%1\" is a device, not a disk image file. Disks and partitions are "
                                       "chosen in the list.")
        .arg(name);
  if (file.size() < kSectorBytes)
    return QCoreApplication::translate("ImageVolume",
                                       "\"%1\" is shorter than one sector (512 bytes): it cannot hold a disk.")
        .arg(name);
  QFile head(path);
  QByteArray bytes;
  if (head.open(QIODevice::ReadOnly))
    bytes = head.read(kSectorBytes);
  // A failed open leaves `bytes` empty, so it ends here like a short read. Past this point the EWF
  // check has a full 512 bytes to look at.
  if (bytes.size() < kSectorBytes)
    return QCoreApplication::translate("ImageVolume", "\"%1\" could not be read.").arg(name);
  if (image_is_ewf(reinterpret_cast<const unsigned char *>(bytes.constData()), static_cast<uint64_t>(bytes.size())))
    return QCoreApplication::translate("ImageVolume",
                                       "\"%1\" is an EWF evidence file (.E01), which is not read directly. "
                                       "Convert it to a raw disk image first (for example with ewfexport "
                                       "from the ewf-tools package) and load that image.")
        .arg(name);
  if (imageDiskSize(path) == 0)
    return QCoreApplication::translate("ImageVolume", "\"%1\" could not be opened as a disk image.").arg(name);
  return QString();
}

Volume *openImageVolume(VolumeManager *volumes, const QString &path, QString *refusal)
{
  if (path.isEmpty() || volumes == nullptr)
    return nullptr;
  const QString reason = imageRefusal(path);
  // Written on success too, so a text left from an earlier call is cleared.
  if (refusal != nullptr)
    *refusal = reason;
  if (!reason.isEmpty())
    return nullptr;
  // Probed before the manager is touched: a file without a file system the probe accepts leaves
  // the image opened before in place.
  ImageFileSystemInfo probe;
  if (!probeImageFileSystem(path, &probe))
    return nullptr;
  for (int i = 0; i < volumes->imageCount(); i++)
    if (volumes->imageAt(i)->devicePath() == path)
      return volumes->imageAt(volumes->imageCount() - 1);
  const QFileInfo file(path);
  if (volumes->imageCount() > 0)
    volumes->removeImage(file.fileName());
  // An image is read in the sectors of the disk that holds the file.
  const Volume *holder = volumes->findDiskByPath(path);
  const quint32 sectorSize = holder != nullptr && holder->sectorSize() != 0 ? holder->sectorSize() : 512;
  volumes->setImage(new ImageVolume(file.fileName(), path, imageDiskSize(path), 0, sectorSize,
                                    imageFsCode(probe.type), 1));
  return volumes->imageAt(volumes->imageCount() - 1);
}
