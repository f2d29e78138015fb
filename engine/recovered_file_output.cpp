#include "engine/recovered_file_output.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "engine/safe_path.h"
#include "platform/random.h"

namespace {

// The temporary name must not collide with another run writing beside it.
const int kOpenAttempts = 100;
// A counter that reaches this has searched long enough.
const int kNameAttempts = 1000000;

QString temporaryName(const QString &folder)
{
  quint64 number = 0;
  platform_random_bytes(&number, sizeof(number));
  return QStringLiteral("%1/.recovering-%2").arg(folder).arg(number, 16, 16, QLatin1Char('0'));
}

// One look at the name itself: a dangling link takes a name too.
bool taken(const QString &path)
{
  const QFileInfo info(path);
  return info.isSymLink() || info.exists();
}

}  // namespace

QString recoveredFilePath(const QString &targetFolder, const QString &relativePath)
{
  QStringList components{QStringLiteral("DqRecoveredFiles")};
  components += relativePath.split(QLatin1Char('/'));
  return safeOutputPath(targetFolder, components);
}

QString RecoveredFileNames::freeName(const QString &path)
{
  // A name handed out is on the disk once its file is renamed to it, so only
  // names found taken need a number remembered: a run of many different
  // names keeps no list of them.
  if (!nextNumber_.contains(path) && !taken(path))
    return path;
  const QFileInfo info(path);
  const QString folder = info.path();
  const QString base = info.completeBaseName();
  const QString suffix = info.suffix();
  int &next = nextNumber_[path];
  for (; next < kNameAttempts; next++) {
    QString candidate = QStringLiteral("%1/%2%3").arg(folder, base).arg(next);
    if (!suffix.isEmpty())
      candidate += QLatin1Char('.') + suffix;
    if (!taken(candidate)) {
      next++;
      return candidate;
    }
  }
  return QString();
}

RecoveredFileOutput::RecoveredFileOutput(const QString &path, RecoveredFileNames &names)
    : path_(path), names_(names)
{
}

RecoveredFileOutput::~RecoveredFileOutput()
{
  if (finalPath_.isEmpty() && !file_.fileName().isEmpty()) {
    file_.close();
    file_.remove();
  }
}

bool RecoveredFileOutput::open()
{
  if (path_.isEmpty())
    return false;
  const QString folder = QFileInfo(path_).path();
  for (int attempt = 0; attempt < 2; attempt++) {
    // The folder the previous output opened in is only made again when an
    // open in it fails.
    if ((attempt > 0 || folder != names_.lastFolder()) && !QDir().mkpath(folder))
      continue;
    for (int i = 0; i < kOpenAttempts; i++) {
      file_.setFileName(temporaryName(folder));
      if (file_.open(QIODevice::ReadWrite | QIODevice::NewOnly)) {
        names_.setLastFolder(folder);
        return true;
      }
      if (file_.error() != QFileDevice::OpenError || !QFileInfo(folder).isDir())
        break;
    }
  }
  file_.setFileName(QString());
  return false;
}

bool RecoveredFileOutput::finish(bool copied)
{
  if (file_.fileName().isEmpty())
    return false;
  copied = copied && file_.flush();
  file_.close();
  if (copied && file_.error() == QFileDevice::NoError) {
    // Another writer can take a name between the look and the rename.
    for (int attempt = 0; attempt < 100; attempt++) {
      const QString name = names_.freeName(path_);
      if (name.isEmpty())
        break;
      if (file_.rename(name)) {
        finalPath_ = name;
        return true;
      }
      if (!taken(name))
        break;
    }
  }
  file_.remove();
  file_.setFileName(QString());
  return false;
}
