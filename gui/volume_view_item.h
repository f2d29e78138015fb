// One row of the volume table: what a volume shows, kept apart from the
// volume so a row can outlive a manager that enumerates again.
#pragma once

#include <QString>

class Volume;

class RdkVolumeViewItem {
public:
  explicit RdkVolumeViewItem(Volume *volume);
  RdkVolumeViewItem(const QString &name, const QString &devicePath, const QString &rootText, quint64 size,
                    quint64 availableBytes, int kind, Volume *volume);
  virtual ~RdkVolumeViewItem();

  const QString &name() const { return name_; }
  const QString &devicePath() const { return devicePath_; }
  // A partition's root text, an image's file path; empty for a disk.
  const QString &rootText() const { return rootText_; }
  quint64 size() const { return size_; }
  quint64 availableBytes() const { return availableBytes_; }
  // 1 partition, 2 disk, 3 image.
  int kind() const { return kind_; }
  Volume *volume() const { return volume_; }

private:
  QString name_;
  QString devicePath_;
  QString rootText_;
  quint64 size_;
  quint64 availableBytes_;
  int kind_;
  Volume *volume_;
};
