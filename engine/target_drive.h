// Questions about a recovery target that the target dialog and the worker ask.
#pragma once

#include <QString>

// Bytes available to this user on the file system that holds `path` (or would
// hold it, when it does not exist yet).
quint64 targetFreeBytes(const QString &path);

// Whether recovered files can be written where `path` lies: false on optical
// media, network and pseudo file systems, read-only mounts, and where the
// mount cannot be found. `mountinfoPath` replaces the process's mount table.
bool isDriveOnFixedDisk(const QString &path, const QString &mountinfoPath = QString());
