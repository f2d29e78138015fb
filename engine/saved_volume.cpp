/*
 * Rebuilds the volume of a saved scan from its descriptor and finds the live volume that the scan
 * can be loaded from. Both functions branch on the descriptor's volume kind: restoreSavedVolume
 * makes new volume objects for the list, while liveSavedVolume tests the image file or asks the
 * volume manager. The job context is shared state, since a saved disk search leaves its found
 * partitions there.
 */
#include "engine/saved_volume.h"

#include <QFileInfo>

#include "disk/tables/partition.h"
#include "engine/recovery_job_context.h"
#include "engine/session_file.h"
#include "engine/volume.h"
#include "engine/volume_manager.h"

namespace {

// A partition saved with a mounted file system is named by its root text
// ("sdb1:/" is /dev/sdb1); one saved without stays without.
QString savedPartitionDevice(const QString &rootText)
{
  if (rootText == QLatin1String(kNoLetter))
    return rootText;
  return QStringLiteral("/dev/") + rootText.section(QLatin1Char(':'), 0, 0);
}

DiskVolume *savedDisk(const VolumeDescriptor &d)
{
  return new DiskVolume(d.diskName, d.diskDevicePath, d.diskSize, quint32(d.diskSectorSize), 0, d.diskBus, 0, false);
}

}  // namespace

SavedVolume restoreSavedVolume(const VolumeDescriptor &d, const VolumeManager *volumes, RecoveryJobContext *job)
{
  SavedVolume saved;
  switch (d.volumeKind) {
  case VolumeImage:
    saved.owner.reset(new ImageVolume(d.volumeName, d.rootText, d.volumeSize, d.availableBytes, d.sectorSize,
                                      d.fsCode, d.bootable));
    saved.shown = saved.owner.get();
    break;
  case VolumePartition: {
    DiskVolume *disk = savedDisk(d);
    saved.owner.reset(disk);
    saved.shown = disk->addPartition(d.volumeName, savedPartitionDevice(d.rootText), d.rootText, d.volumeSize,
                                     d.availableBytes, d.order, d.fsCode, d.bootable);
    break;
  }
  case VolumeDisk: {
    DiskVolume *disk = savedDisk(d);
    saved.owner.reset(disk);
    saved.shown = disk;
    const Volume *live = volumes != nullptr
                             ? volumes->findSavedVolume(VolumeDisk, d.diskDevicePath, d.diskName, QString(), 0, 0)
                             : nullptr;
    // The cast relies on the lookup above having asked for VolumeDisk. The table kind matters
    // because readLostPartitionList builds each entry for the given arch.
    const arch_ops *arch = live != nullptr ? arch_of_table_kind(static_cast<const DiskVolume *>(live)->tableKind())
                                           : get_arch_none();
    if (job->foundPartitionsDisk == nullptr) {
      job->foundPartitions = readLostPartitionList(nullptr, arch);
      job->foundPartitionsDisk = makeFoundPartitionsDisk(disk, job->foundPartitions);
    }
    break;
  }
  default:
    break;
  }
  return saved;
}

Volume *liveSavedVolume(const VolumeDescriptor &d, const VolumeManager *volumes, Volume *restored)
{
  if (d.volumeKind == VolumeImage) {
    const QFileInfo image(d.rootText);
    // The size is compared as well as the file's presence, so an image that has grown or shrunk
    // since its scan no longer matches and the answer is null.
    return image.isFile() && quint64(image.size()) == d.volumeSize ? restored : nullptr;
  }
  if (volumes == nullptr)
    return nullptr;
  return volumes->findSavedVolume(quint16(d.volumeKind), d.diskDevicePath, d.diskName, d.rootText, d.volumeSize,
                                  d.availableBytes);
}
