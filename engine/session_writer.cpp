/*
 * Appends found files to a session file behind its header, and paces progress by a step fixed at
 * construction from the expected total.
 */
#include "engine/session_writer.h"

#include "engine/session_file.h"

namespace {

quint32 stepFor(quint64 total)
{
  // The bounds are exclusive: exactly 1000000 files still gives 100.
  if (total > 1000000)
    return 1000;
  if (total > 10000)
    return 100;
  return 10;
}

}  // namespace

SessionWriter::SessionWriter(QIODevice *device, const Volume *volume, const ScanSummary &totals, int scanKind,
                             quint8 deepScan)
    : device_(device), total_(totals.filesFound), progressStep_(stepFor(totals.filesFound)),
      headerWritten_(device != nullptr && writeVolumeDescriptor(volume, device, totals, scanKind, deepScan, false))
{
}

bool SessionWriter::append(const VFSFileNode *file)
{
  if (!writeFoundFileRecord(file, device_)) {
    filesFailed_++;
    return false;
  }
  // Failed records don't advance this count, so with step 10 progress falls due at the 10th and
  // 20th success.
  filesWritten_++;
  return filesWritten_ % progressStep_ == 0;
}

QString fileFolderPath(const VFSFileNode *file)
{
  return file != nullptr && file->parent != nullptr ? file->parent->fullPath() : QString();
}
