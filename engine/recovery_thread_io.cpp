#include "engine/recovery_thread_io.h"

#include "engine/safe_path.h"

#include <QDir>
#include <QStandardPaths>

// Volumes, the application folder and the session files are not part of the
// build yet: until they are, a volume answers nothing and nothing is written
// beside a scan.

namespace {

const char *sessionFileName(int wizardMode)
{
  switch (wizardMode) {
  case 2:
    return "dqdr_pdr.pro";
  case 3:
    return "dqdr_partsdr.pro";
  default:
    return "dqdr_fdr.pro";
  }
}

}  // namespace

QString sessionFilePath(int wizardMode)
{
  QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QDir().mkpath(folder);
  return QDir(folder).filePath(QLatin1String(sessionFileName(wizardMode)));
}

QString volumeRootFolderName(const Volume *volume)
{
  return safePathComponent(volumeName(volume));
}

QString volumeName(const Volume *)
{
  return QString();
}

QString volumeDevicePath(const Volume *)
{
  return QString();
}

QString volumeRootTextPrefix(const Volume *)
{
  return QString();
}

QString volumeFileSystemName(const Volume *)
{
  return QString();
}

bool writeSessionHeader(const Volume *, QIODevice *, const ScanSummary &, int, quint8, bool)
{
  return false;
}

bool loadSessionResults(const QString &, VFSDirNode *, RdkRecoveryThread *)
{
  return false;
}

Volume *newFoundPartitionsDisk(const Volume *, const part_list_node *)
{
  return nullptr;
}

Volume *foundPartitionVolume(const Volume *, int)
{
  return nullptr;
}

bool saveLostPartitionList(const part_list_node *)
{
  return false;
}

bool recordCreatedImage(const Volume *, const QString &)
{
  return false;
}
