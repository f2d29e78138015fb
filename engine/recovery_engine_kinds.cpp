// Each engine kind adds its case here.
#include "engine/recovery_engine.h"
#include "engine/recovery_engine_carver.h"
#include "engine/recovery_engine_table.h"
#include "engine/recovery_engine_tsk3.h"

RecoveryEngine *newRecoveryEngineOfKind(int kind, [[maybe_unused]] Volume *volume,
                                        [[maybe_unused]] VFSDirNode *rootFolder,
                                        [[maybe_unused]] const QString &targetPath, [[maybe_unused]] int slot)
{
  switch (kind) {
  case RecoveryEngineKindListing:
    return new RecoveryEngineWin32TSK3(volume, rootFolder, targetPath, slot);
  case RecoveryEngineKindCarving:
    return new RecoveryEngineWin32Carver(volume, rootFolder, targetPath, slot);
  default:
    return nullptr;
  }
}
