// The listing engine's two helpers that no road calls.
#include "engine/recovery_engine_tsk3.h"
#include "engine/tsk_open.h"

int RecoveryEngineWin32TSK3::recoverablePercentOfPath(const QString &path) const
{
  if (fs_ == nullptr)
    return -1;
  const QByteArray utf8 = path.toUtf8();
  TSK_FS_FILE *file = tsk_fs_file_open(fs_, nullptr, utf8.constData());
  if (file == nullptr) {
    // The Sleuth Kit keeps its last error per thread, so a later call could otherwise report this
    // failed open.
    tsk_error_reset();
    return -1;
  }
  const int percent = recoverablePercent(file);
  tsk_fs_file_close(file);
  return percent;
}

void RecoveryEngineWin32TSK3::markIntegrityFailed()
{
  // Replaces whatever bits were set before rather than adding one.
  sanity_ = rdk::FS_SANITY_BOOT_VALUE;
}
