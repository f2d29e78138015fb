#include "gui/single_instance.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

SingleInstanceLock::SingleInstanceLock(const QString &name) : lock_(new QLockFile(lockPath(name)))
{
  // Never stale while its owner runs: only a dead owner's lock is taken over.
  lock_->setStaleLockTime(0);
}

SingleInstanceLock::~SingleInstanceLock() = default;

bool SingleInstanceLock::acquire()
{
  return lock_->tryLock(0);
}

QString SingleInstanceLock::lockPath(const QString &name)
{
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty())
    folder = QDir::tempPath();
  QDir().mkpath(folder);
  return QDir(folder).filePath(name + QStringLiteral(".lock"));
}
