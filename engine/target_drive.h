// Questions about a recovery target that the target dialog and the worker ask.
#pragma once

#include <QString>

class Volume;
class VolumeManager;

// Bytes available to this user on the file system that holds `path` (or would
// hold it, when it does not exist yet).
quint64 targetFreeBytes(const QString &path);

// The bytes an image written at `imagePath` may take: the free space there,
// and the space of a file of that name, which the copy replaces.
quint64 imageTargetRoom(const QString &imagePath);

// Whether recovered files can be written where `path` lies: false on optical
// media, network and pseudo file systems, read-only mounts, and where the
// mount cannot be found. `mountinfoPath` replaces the process's mount table.
bool isDriveOnFixedDisk(const QString &path, const QString &mountinfoPath = QString());

// Whether this user may write files at `path`, or make it and write there
// when it does not exist yet.
bool canWriteTarget(const QString &path);

// Why nothing may be written at a chosen target while a volume is scanned.
enum class TargetRefusal {
  None,
  NotWritable,
  OnSourceDisk,       // the scanned disk holds the target
  OnSourcePartition,  // the scanned partition holds the target
};

// Writing recovered files or an image onto the medium being scanned would
// overwrite what is still to be found there. `volumes` answers which disk
// and partition hold `path`; with no source or no manager only the drive
// itself is judged.
TargetRefusal targetRefusal(const QString &path, const Volume *source, const VolumeManager *volumes,
                            const QString &mountinfoPath = QString());
