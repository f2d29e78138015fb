#include "engine/target_drive.h"

#include "platform/storage.h"

#include <QFile>

quint64 targetFreeBytes(const QString &path)
{
  return platform_free_bytes(QFile::encodeName(path).constData());
}

bool isDriveOnFixedDisk(const QString &path, const QString &mountinfoPath)
{
  const QByteArray mountinfo = QFile::encodeName(mountinfoPath);
  return platform_is_on_fixed_disk(QFile::encodeName(path).constData(),
                                   mountinfoPath.isEmpty() ? nullptr : mountinfo.constData());
}
