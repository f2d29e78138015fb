#include "engine/recovered_file_output.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "engine/safe_path.h"

QString recoveredFilePath(const QString &targetFolder, const QString &relativePath)
{
  QStringList components{QStringLiteral("DqRecoveredFiles")};
  components += relativePath.split(QLatin1Char('/'));
  return safeOutputPath(targetFolder, components);
}

bool openRecoveredFile(QFile *output, QIODevice::OpenMode mode)
{
  if (output->fileName().isEmpty())
    return false;
  const QString folder = QFileInfo(output->fileName()).path();
  for (int attempt = 0; attempt < 2; attempt++) {
    if (QDir().mkpath(folder) && output->open(mode))
      return true;
  }
  return false;
}

bool finishRecoveredFile(QFile *output, bool copied)
{
  copied = copied && output->flush();
  output->close();
  if (copied && output->error() == QFileDevice::NoError)
    return true;
  output->remove();
  return false;
}
