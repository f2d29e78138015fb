/*
 * The image is opened like a disk, its partition table is detected and read, and each data
 * partition is probed for a file system at its offset. Those recognised are added to a disk volume
 * that is created on the first hit, so without one the answer stays null. Once the image is open,
 * every path runs down to the release of the list and the disk at the end.
 */
#include "engine/image_partitions.h"

#include <QFile>

#include "disk/io/disk_desc.h"
#include "disk/io/lists.h"
#include "disk/tables/part_desc.h"
#include "disk/tables/partition.h"
#include "engine/recovery_engine_tsk3.h"
#include "engine/volume.h"

namespace {

bool isDataPartition(const part_desc *part)
{
  // A partition at the image's first byte is the image's own file system, not
  // an entry of a table.
  return part->part_offset != 0 && part->part_size != 0 &&
         (part->status == STATUS_PRIM || part->status == STATUS_PRIM_BOOT || part->status == STATUS_LOG);
}

// The kind a folder names: the table's checks' when it is one found
// partitions are named by, else what the listing engine calls it.
QString kindName(const part_desc *part, quint32 listingType, quint16 *fsCode)
{
  // A name from the table's checks wins. Otherwise the code is set for NTFS and for any FAT, which
  // all count as FsCodeFat32; other types keep the caller's value.
  if (const char *name = foundPartitionKindName(part->upart_type, fsCode))
    return QLatin1String(name);
  if (TSK_FS_TYPE_ISNTFS(listingType))
    *fsCode = FsCodeNtfs;
  else if (TSK_FS_TYPE_ISFAT(listingType))
    *fsCode = FsCodeFat32;
  return fileSystemTypeName(listingType).toUpper();
}

}  // namespace

DiskVolume *makeImagePartitionsDisk(const Volume *image)
{
  if (image == nullptr || image->kind() != VolumeImage)
    return nullptr;
  const QString path = image->imagePath();
  disk_desc *disk = medium_open(QFile::encodeName(path).constData(), nullptr, 0);
  if (disk == nullptr)
    return nullptr;
  autodetect_arch(disk);
  part_list_node *list = nullptr;
  // Without a usable table the list stays null and the loop below does nothing.
  if (disk->arch != nullptr && disk->arch != get_arch_none() && disk->arch->read_part != nullptr)
    list = disk->arch->read_part(disk, 0);

  DiskVolume *result = nullptr;
  int number = 0;
  for (const part_list_node *node = list; node != nullptr; node = node->next) {
    const part_desc *part = node->part;
    ImageFileSystemInfo info;
    // The table entry is checked first, so the image is probed only for data partitions.
    if (!isDataPartition(part) || !probeFileSystemAt(path, part->part_offset, &info, part->part_size) ||
        info.type == TSK_FS_TYPE_RAW)
      continue;
    if (result == nullptr)
      result = new DiskVolume(image->name(), path, disk->disk_size, disk_sector_size(disk), 0, 1,
                              partition_table_kind(disk->arch), false);
    quint16 code = FsCodeOther;
    // Only partitions kept are counted: if the second of three can't be read, the others get 0 and
    // 1.
    const QString device = QStringLiteral("%1 %2").arg(number).arg(kindName(part, info.type, &code));
    // The length is capped because a label may fill its field without a terminating zero.
    const QString label = QString::fromUtf8(part->label, static_cast<int>(qstrnlen(part->label, PART_TEXT_SIZE)));
    PartitionVolume *partition = result->addPartition(label, device, device + QStringLiteral(":/"), part->part_size,
                                                      part->part_size, part->order, code,
                                                      part->status == STATUS_PRIM_BOOT ? 1 : 0);
    // Leaving the loop rather than the function keeps the partitions added so far and still frees
    // the list and disk.
    if (partition == nullptr)
      break;
    partition->setListingPlace(path, part->part_offset);
    number++;
  }
  part_list_free(list);
  disk_desc_release(disk);
  return result;
}
