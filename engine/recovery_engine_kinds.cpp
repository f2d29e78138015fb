// Each engine kind adds its case here.
#include "engine/recovery_engine.h"
#include "engine/recovery_engine_table.h"

RecoveryEngine *newRecoveryEngineOfKind(int kind, Volume *volume, VFSDirNode *rootFolder, const QString &targetPath,
                                        int slot)
{
  (void)volume;
  (void)rootFolder;
  (void)targetPath;
  (void)slot;
  switch (kind) {
  default:
    return nullptr;
  }
}
