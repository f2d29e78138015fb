// Turns an accepted carved file into a file record under the scan's root, in
// a folder named after its kind.
#include "engine/recovery_engine_carver.h"

#include <QDateTime>
#include <QLatin1String>

#include "carve/catalogue.h"
#include "disk/tables/part_desc.h"
#include "engine/folder_names.h"
#include "engine/session_file.h"

namespace {

// The kind's first folder, or one of its numbered continuations ("<kind>-0001").
bool isFolderOfKind(const QString &name, const QString &kind)
{
  if (name == kind)
    return true;
  if (name.size() < kind.size() + 5 || !name.startsWith(kind) || name.at(kind.size()) != QLatin1Char('-'))
    return false;
  for (int i = kind.size() + 1; i < name.size(); i++) {
    if (!name.at(i).isDigit())
      return false;
  }
  return true;
}

// The first folder of the kind with room, or a new one; *createdAt is the new folder's index, or -1.
VFSDirNode *kindFolder(VFSDirNode *root, const QString &kind, int *createdAt)
{
  int count = 0;
  int last = -1;
  for (int i = 0; i < root->folderCount(); i++) {
    VFSDirNode *folder = root->folderAt(i);
    if (!isFolderOfKind(folder->name, kind))
      continue;
    if (folder->fileCount() < kFolderFileLimit) {
      *createdAt = -1;
      return folder;
    }
    count++;
    last = i;
  }
  if (count == 0) {
    *createdAt = root->folderCount();
    return root->appendFolder(kind);
  }
  *createdAt = last + 1;
  return root->insertFolder(last + 1, kind + QStringLiteral("-%1").arg(count, 4, 10, QLatin1Char('0')));
}

}  // namespace

RecoveryEngineWin32Carver::KindFolder &RecoveryEngineWin32Carver::kindFolderOf(const char *extension)
{
  for (KindFolder &known : kindFolders_) {
    if (known.extension == extension)
      return known;
  }
  KindFolder fresh;
  fresh.extension = extension;
  fresh.kind = kindFolderName(QString::fromLatin1(extension));
  kindFolders_.push_back(std::move(fresh));
  return kindFolders_.back();
}

// A file over sectors the disk could not read is marked by the share of its
// bytes that could be read, never 100 however small the band.
quint8 RecoveryEngineWin32Carver::readablePercent()
{
  quint64 bytes = 0;
  quint64 unreadable = 0;
  for (const VFSExtent &run : carvedRuns_) {
    bytes += run.lastByte - run.firstByte + 1;
    unreadable += unreadableSectors().bytesIn(run.firstByte, run.lastByte - run.firstByte + 1);
  }
  if (unreadable == 0 || bytes == 0)
    return 100;
  return static_cast<quint8>(qMin<quint64>(99, (bytes - unreadable) * 100 / bytes));
}

void RecoveryEngineWin32Carver::addCarvedFile(VFSDirNode *root, const file_recovery *record)
{
  const char *extension = record->extension != nullptr ? record->extension : record->stats->descriptor->extension;
  KindFolder &kind = kindFolderOf(extension);
  int createdAt = -1;
  // Folders of a kind fill one after the other, so the one that took the
  // last file is the first with room until it is full.
  if (kind.folder == nullptr || kind.folder->fileCount() >= kFolderFileLimit) {
    kind.folder = kindFolder(root, kind.kind, &createdAt);
    kind.path = kind.folder->fullPath();
  }
  VFSDirNode *folder = kind.folder;
  folder->filled = 1;
  const quint64 firstByte = carvedRuns_.isEmpty() ? record->location.start : carvedRuns_.first().firstByte;
  const quint64 partitionOffset = partition_ != nullptr ? partition_->part_offset : 0;
  const quint64 startOffset = firstByte >= partitionOffset ? firstByte - partitionOffset : 0;
  if (isFoundAlready(startOffset)) {
    // The file-system listing already found this file.
    if (createdAt >= 0 && folder->fileCount() == 0) {
      root->removeFolderAt(createdAt);
      kind.folder = nullptr;
    }
    carvedRuns_.clear();
    return;
  }
  const QString name = QString::fromLatin1(record->filename);
  VFSFileNode node(name, folder, readablePercent(), timeFromEpoch(record->time), record->file_size,
                   startOffset, static_cast<quint8>(slot()), firstByte, &carvedRuns_, 0);
  VFSFileNode *stored = folder->appendFile(std::move(node));
  const QString path = kind.path + name;
  emit updateDirTree(path, static_cast<quint8>(slot()), folder);
  if (resultDevice() != nullptr)
    writeFoundFileRecord(stored, path, resultDevice());
  registerFoundFile(startOffset, stored);
  filesFound_ += 1;
  bytesFound_ += record->file_size;
  if (isCurrentRoot(folder))
    emit updateFileList(name, static_cast<quint8>(0x80 + listKind_), folder);
  carvedRuns_.clear();
}
