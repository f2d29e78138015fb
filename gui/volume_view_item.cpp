/*
 * Copies what a table row shows out of a volume at construction, so later reads of the name, sizes
 * or root text do not go back to it; the volume pointer is kept beside the copies and is not
 * owned.
 */
#include "gui/volume_view_item.h"

#include "engine/volume.h"

namespace {

QString rootTextOf(const Volume *volume)
{
  switch (volume->kind()) {
  case VolumePartition:
    return volume->rootPath();
  case VolumeImage:
    return volume->imagePath();
  default:
    return QString();
  }
}

}  // namespace

// The volume must not be null, as its values are read here.
RdkVolumeViewItem::RdkVolumeViewItem(Volume *volume)
    : RdkVolumeViewItem(volume->name(), volume->devicePath(), rootTextOf(volume), volume->size(),
                        volume->availableBytes(), volume->kind(), volume)
{
}

RdkVolumeViewItem::RdkVolumeViewItem(const QString &name, const QString &devicePath, const QString &rootText,
                                     quint64 size, quint64 availableBytes, int kind, Volume *volume)
    : name_(name), devicePath_(devicePath), rootText_(rootText), size_(size), availableBytes_(availableBytes),
      kind_(kind), volume_(volume)
{
}

RdkVolumeViewItem::~RdkVolumeViewItem() = default;
