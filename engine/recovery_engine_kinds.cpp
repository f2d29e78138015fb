// Each engine kind adds its case here.
#include "engine/recovery_engine.h"
#include "engine/recovery_engine_carver.h"
#include "engine/recovery_engine_table.h"
#include "engine/recovery_engine_tsk3.h"

// Makes the engine for a kind and returns it by its concrete class, from which the
// RecoveryEngineRoles constructor reads the roles at compile time.
RecoveryEngineRoles newRecoveryEngineOfKind(int kind, Volume *volume, int slot)
{
  switch (kind) {
  case RecoveryEngineKindListing:
    return new RecoveryEngineWin32TSK3(volume, slot);
  case RecoveryEngineKindCarving:
    return new RecoveryEngineWin32Carver(volume, slot);
  default:
    // An unknown kind gives a null engine with every role null.
    return nullptr;
  }
}
