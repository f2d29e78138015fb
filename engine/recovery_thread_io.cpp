/*
 * Turns a volume into the texts that name it, and hands session, partition and image-list work to
 * the helpers that do it. The functions keep no state between calls. A null volume gives an empty
 * string, a null pointer or false. Two functions meet in the image records: recordCreatedImage
 * appends one, and volumeFileSystemName looks one up to decide whether an image's file-system code
 * may be named.
 */
#include "engine/recovery_thread_io.h"

#include "engine/app_folder.h"
#include "engine/recovery_job_context.h"
#include "engine/job_channel.h"
#include "engine/safe_path.h"
#include "engine/session_file.h"
#include "engine/volume.h"

#include <QFile>
#include <QFileInfo>

namespace {

// The name the message helper gives a file-system code.
QString fileSystemCodeName(int code)
{
  switch (code) {
  case FsCodeFat12:
    return QStringLiteral("FAT12");
  case FsCodeFat16:
    return QStringLiteral("FAT16");
  case FsCodeFat32:
    return QStringLiteral("FAT32");
  case FsCodeNtfs:
    return QStringLiteral("NTFS");
  case -1:
    return QStringLiteral("Invalid");
  // Every other code counts as raw; only -1 is told apart as invalid.
  default:
    return QStringLiteral("RAW");
  }
}

}  // namespace

QString sessionFilePath(int wizardMode)
{
  switch (wizardMode) {
  case WizardModePhotos:
    return applicationFilePath(QLatin1String(kPhotosSessionFile));
  case WizardModePartition:
    return applicationFilePath(QLatin1String(kPartitionSessionFile));
  // Files and image modes share this file, as does any unknown mode.
  default:
    return applicationFilePath(QLatin1String(kFilesSessionFile));
  }
}

QString volumeRootFolderName(const Volume *volume)
{
  if (!volume)
    return QString();
  if (volume->kind() == VolumePartition)
    return volume->rootPath();
  // A disk's model text may hold a "/", which would split every path below it.
  return safePathComponent(volume->name());
}

QString volumeName(const Volume *volume)
{
  return volume ? volume->name() : QString();
}

QString volumeDevicePath(const Volume *volume)
{
  return volume ? volume->devicePath() : QString();
}

QString volumeRootTextPrefix(const Volume *volume)
{
  if (!volume || volume->kind() != VolumePartition)
    return QString();
  const QString root = volume->rootPath();
  // "C:/" gives "C:"; a root that does not end in ":/" has no prefix.
  return root.endsWith(QLatin1String(":/")) ? root.left(root.size() - 1) : QString();
}

QString volumeFileSystemName(const Volume *volume)
{
  if (!volume)
    return QString();
  if (volume->kind() == VolumePartition)
    return volume->fileSystemName();
  if (volume->kind() != VolumeImage)
    return QString();
  // An image made from a partition without a mount had its file system
  // read by nobody: its code is a guess, not a name.
  const std::unique_ptr<ImageListRecord> record = findImageListRecord(volume, QFileInfo(volume->imagePath()));
  // Without a record the code is still named; only a record marked as having no letter leaves the
  // name empty.
  if (record && record->rootText == QLatin1String(kNoLetter))
    return QString();
  return fileSystemCodeName(volume->fsCode());
}

bool loadSessionResults(const QString &sessionPath, VFSDirNode *root, FoundFileRegistry &registry,
                        JobChannel *channel, SavedResultLoad *outcome)
{
  return loadScanResults(
      sessionPath, root, registry,
      [channel](const QString &path, quint8 engineSlot, VFSDirNode *folder) {
        // Called back from inside the load, so the channel must stay valid until loadScanResults
        // returns.
        channel->announceFolderFile(path, engineSlot, folder);
      },
      outcome);
}

Volume *newFoundPartitionsDisk(const Volume *disk, const part_list_node *found)
{
  return disk ? makeFoundPartitionsDisk(disk, found) : nullptr;
}

Volume *foundPartitionVolume(const Volume *foundDisk, int index)
{
  return foundDisk ? foundDisk->partitionAt(index) : nullptr;
}

bool recordCreatedImage(const Volume *source, const QString &imagePath)
{
  QFile list(applicationFilePath(QLatin1String(kImageListFile)));
  // The source is tested first, so a null one never creates or opens the list. Append keeps the
  // records already there.
  if (!source || !list.open(QIODevice::WriteOnly | QIODevice::Append))
    return false;
  return appendImageListRecord(source, QFileInfo(imagePath), &list);
}
