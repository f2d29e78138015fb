/*
 * Resolves the folder from a mutex-guarded override or Qt's default location, and makes sure it
 * exists on every call.
 */
#include "engine/app_folder.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

namespace {

QMutex folderLock;
QString folderOverride;

}  // namespace

QString applicationFolder()
{
  QString folder;
  {
    // Copies the override and releases the lock before mkpath touches the disk.
    QMutexLocker lock(&folderLock);
    folder = folderOverride;
  }
  if (folder.isEmpty())
    folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QDir().mkpath(folder);
  return folder;
}

QString applicationFilePath(const QString &name)
{
  return QDir(applicationFolder()).filePath(name);
}

void setApplicationFolder(const QString &folder)
{
  QMutexLocker lock(&folderLock);
  folderOverride = folder;
}
