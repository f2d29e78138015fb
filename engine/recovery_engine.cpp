#include "engine/recovery_engine.h"

#include <QMutexLocker>

RecoveryEngine::RecoveryEngine(Volume *volume, VFSDirNode *rootFolder, const QString &targetPath, int slot)
    : volume_(volume), rootFolder_(rootFolder), slot_(slot), target_(targetPath)
{
}

RecoveryEngine::~RecoveryEngine() = default;

void RecoveryEngine::closeImage() {}

void RecoveryEngine::setTargetFolder(const QString &target)
{
  QMutexLocker lock(&targetLock_);
  target_ = target;
}

QString RecoveryEngine::targetFolder() const
{
  QMutexLocker lock(&targetLock_);
  return target_;
}

void RecoveryEngine::clearFlags()
{
  stopped_ = false;
  cancelRequested_ = false;
}
