#include "engine/recovered_file_output.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStringList>

#include "engine/safe_path.h"
#include "platform/new_file.h"
#include "platform/random.h"

#include <unistd.h>

#include <cerrno>

namespace {

// The temporary name must not collide with another run writing beside it.
const int kOpenAttempts = 100;
// A counter that reaches this has searched long enough.
const int kNameAttempts = 1000000;
// Another writer can take a name between the look and the taking.
const int kRenameAttempts = 100;

QString temporaryName(const QString &folder)
{
  quint64 number = 0;
  platform_random_bytes(&number, sizeof(number));
  return QStringLiteral("%1/.recovering-%2").arg(folder).arg(number, 16, 16, QLatin1Char('0'));
}

// Opens a new hidden file under a random name in `folder` as `file`.
bool createTemporary(const QString &folder, RecoveredFile *file, QString *name)
{
  for (int i = 0; i < kOpenAttempts; i++) {
    const QString candidate = temporaryName(folder);
    const int fd = platform_create_new(QFile::encodeName(candidate).constData());
    if (fd >= 0 && file->openDescriptor(fd)) {
      // So that a later run tells it from one a killed run left.
      platform_mark_in_use(fd);
      *name = candidate;
      return true;
    }
    if (fd >= 0) {
      ::close(fd);
      QFile::remove(candidate);
      return false;
    }
    if (errno != EEXIST)
      return false;
  }
  return false;
}

// What a run killed before it could name its files left in `folder`.
void removeAbandonedTemporaries(const QString &folder)
{
  QDirIterator entries(folder, {QStringLiteral(".recovering-*")}, QDir::Files | QDir::Hidden | QDir::System);
  while (entries.hasNext())
    platform_remove_abandoned(QFile::encodeName(entries.next()).constData());
}

bool isTargetFull(int error)
{
  return error == ENOSPC || error == EDQUOT;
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
  // The plain name is taken as it is: giving it to the file fails, without
  // replacing anything, when another file holds it. Only names found taken
  // need a number remembered, so a run of many different names keeps no
  // list of them.
  const auto known = nextNumber_.find(path);
  if (known == nextNumber_.end())
    return path;
  const QFileInfo info(path);
  const QString folder = info.path();
  const QString base = info.completeBaseName();
  const QString suffix = info.suffix();
  int &next = known.value();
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

QString RecoveredFileNames::outputPath(const QString &targetFolder, const QString &relativePath)
{
  const int slash = relativePath.lastIndexOf(QLatin1Char('/'));
  const QStringRef name = relativePath.midRef(slash + 1);
  // A path ending in "/" names its folder: nothing to add to.
  if (name.isEmpty())
    return recoveredFilePath(targetFolder, relativePath);
  const QStringRef folder = relativePath.leftRef(slash + 1);
  const SafeFolder *known = nullptr;
  for (const SafeFolder &recent : safeFolders_)
    if (!recent.safe.isEmpty() && recent.folder == folder && recent.target == targetFolder)
      known = &recent;
  if (known == nullptr) {
    SafeFolder &slot = safeFolders_[nextSafeFolder_++ % safeFolders_.size()];
    slot.target = targetFolder;
    slot.folder = folder.toString();
    slot.safe = recoveredFilePath(targetFolder, slot.folder);
    known = &slot;
  }
  return known->safe + QLatin1Char('/') + safePathComponent(name.toString());
}

void RecoveredFileNames::noteTaken(const QString &path)
{
  if (!nextNumber_.contains(path))
    nextNumber_.insert(path, 0);
}

RecoveredFileOutput::RecoveredFileOutput(const QString &path, RecoveredFileNames &names)
    : path_(path), names_(names)
{
}

RecoveredFileOutput::~RecoveredFileOutput()
{
  if (!open_)
    return;
  // An unnamed file goes with its descriptor.
  file_.close();
  if (!temporary_.isEmpty())
    QFile::remove(temporary_);
}

bool RecoveredFileOutput::openNamedTemporary(const QString &folder)
{
  return createTemporary(folder, &file_, &temporary_);
}

bool RecoveredFileOutput::open()
{
  if (path_.isEmpty() || open_)
    return false;
  const QString folder = QFileInfo(path_).path();
  for (int attempt = 0; attempt < 2; attempt++) {
    const bool first = attempt > 0 || !names_.openedIn(folder);
    if (first && !QDir().mkpath(folder)) {
      noteError(errno);
      continue;
    }
    if (first)
      removeAbandonedTemporaries(folder);
    if (names_.unnamedFiles()) {
      const int fd = platform_open_unnamed(QFile::encodeName(folder).constData());
      if (fd >= 0 && file_.openDescriptor(fd)) {
        names_.noteOpenedIn(folder);
        open_ = true;
        return true;
      }
      if (fd >= 0)
        ::close(fd);
      else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
        names_.setUnnamedFiles(false);  // nor will the next one be
      else
        noteError(errno);
    }
    if (openNamedTemporary(folder)) {
      names_.noteOpenedIn(folder);
      open_ = true;
      return true;
    }
    noteError(errno);
  }
  return false;
}

bool RecoveredFileOutput::nameUnnamed()
{
  for (int attempt = 0; attempt < kRenameAttempts; attempt++) {
    const QString name = names_.freeName(path_);
    if (name.isEmpty())
      return false;
    const int result = platform_link_unnamed(file_.handle(), QFile::encodeName(name).constData());
    if (result == 0) {
      finalPath_ = name;
      return true;
    }
    if (result != EEXIST) {
      noteError(result);
      return copyToNamedTemporary() && renameTemporary();
    }
    names_.noteTaken(path_);
  }
  return false;
}

bool RecoveredFileOutput::copyToNamedTemporary()
{
  RecoveredFile named;
  QString name;
  if (!createTemporary(QFileInfo(path_).path(), &named, &name)) {
    noteError(errno);
    return false;
  }
  QByteArray chunk(1 << 20, Qt::Uninitialized);
  bool copied = true;
  for (off_t at = 0; copied;) {
    const ssize_t got = ::pread(file_.handle(), chunk.data(), static_cast<size_t>(chunk.size()), at);
    if (got == 0)
      break;
    copied = got > 0 && named.write(chunk.constData(), got) == got;
    at += got;
  }
  copied = named.flush() && copied;
  named.close();
  noteError(named.error());
  if (!copied) {
    QFile::remove(name);
    return false;
  }
  temporary_ = name;
  return true;
}

bool RecoveredFileOutput::renameTemporary()
{
  const QByteArray from = QFile::encodeName(temporary_);
  for (int attempt = 0; attempt < kRenameAttempts; attempt++) {
    const QString name = names_.freeName(path_);
    if (name.isEmpty())
      return false;
    int result = platform_rename_noreplace(from.constData(), QFile::encodeName(name).constData());
    if (result == EINVAL || result == ENOSYS) {
      // A file system that cannot refuse by itself: look first. Another
      // writer can take the name between the look and the rename.
      result = taken(name) ? EEXIST : QFile::rename(temporary_, name) ? 0 : taken(name) ? EEXIST : EIO;
    }
    if (result == 0) {
      finalPath_ = name;
      temporary_.clear();
      return true;
    }
    if (result != EEXIST) {
      noteError(result);
      return false;
    }
    names_.noteTaken(path_);
  }
  return false;
}

void RecoveredFileOutput::noteError(int error)
{
  if (error_ == 0)
    error_ = error;
}

bool RecoveredFileOutput::targetFull() const
{
  return isTargetFull(error_) || isTargetFull(file_.error());
}

bool RecoveredFileOutput::finish(bool copied)
{
  if (!open_)
    return false;
  open_ = false;
  copied = file_.flush() && copied;
  if (temporary_.isEmpty()) {
    const bool named = copied && nameUnnamed();
    file_.close();
    if (!temporary_.isEmpty())  // copied to a temporary that could not be named
      QFile::remove(temporary_);
    return named;
  }
  file_.close();
  if (copied && !file_.failed() && renameTemporary())
    return true;
  QFile::remove(temporary_);
  temporary_.clear();
  return false;
}
