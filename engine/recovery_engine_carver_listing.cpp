// Files of a found partition: the partition's directory reader (FAT, NTFS)
// or a listing engine at its offset (the other kinds The Sleuth Kit reads),
// the listing of its files into the tree, and their copies for recovery and
// previews.
#include "engine/recovery_engine_carver.h"

#include <QFile>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "disk/dir/dir_listing.h"
#include "engine/recovered_file_output.h"
#include "engine/recovery_engine_tsk3.h"
#include "engine/session_file.h"
#include "engine/volume.h"
#include "platform/file_time.h"

namespace {

// Where a partition's orphaned files gather (the NTFS reader names it), and
// the first of its numbered siblings.
const char kOrphanMark[] = "-ORPHAN_FILE-";
const char kFirstOrphanFolder[] = "-ORPHAN_FILE-0000";
const quint64 kProgressStep = 0x100000;  // one recovery progress step per MiB

// One listing of a partition into a folder.
struct ListingWalk {
  RecoveryEngineWin32Carver *engine;
  VFSDirNode *top;
  ScanSummary summary;
};

}  // namespace

void RecoveryEngineWin32Carver::openDirReader()
{
  closeDirReader();
  orphanFolder_ = QLatin1String(kFirstOrphanFolder);
  if (disk_ == nullptr || partition_ == nullptr)
    return;
  auto *reader = new dir_context;
  if (dir_partition_init(disk_, partition_, reader) == DIR_PART_OK)
    dirReader_ = reader;
  else
    delete reader;
}

void RecoveryEngineWin32Carver::closeDirReader()
{
  if (dirReader_ == nullptr)
    return;
  dirReader_->close(dirReader_);
  delete dirReader_;
  dirReader_ = nullptr;
}

RecoveryEngineWin32TSK3 *RecoveryEngineWin32Carver::sleuthKitListing()
{
  // The found partition's volume says where the listing engine reads it.
  if (listingEngine_ || partition_ == nullptr || volume() == nullptr)
    return listingEngine_.get();
  listingEngine_ = std::make_unique<RecoveryEngineWin32TSK3>(volume(), slot());
  listingEngine_->setModeFlags(modeFlags());
  listingEngine_->setPauseGate(pauseGate());
  // What it lists belongs to this job's finds, as what the carving finds does.
  listingEngine_->setFoundFiles(foundFiles());
  RecoveryEngine *listing = listingEngine_.get();
  connect(listing, &RecoveryEngine::updateRestTime, this, &RecoveryEngine::updateRestTime);
  connect(listing, &RecoveryEngine::updateProgressBar, this, &RecoveryEngine::updateProgressBar);
  connect(listing, &RecoveryEngine::displayEngineMessageDlg, this, &RecoveryEngine::displayEngineMessageDlg);
  connect(listing, &RecoveryEngine::updateDirTree, this, &RecoveryEngine::updateDirTree);
  connect(listing, &RecoveryEngine::updateFileList, this, &RecoveryEngine::updateFileList);
  connect(listing, &RecoveryEngine::updateRecProgressBarInEngine, this, &RecoveryEngine::updateRecProgressBarInEngine);
  listingEngine_->prepareScan();
  return listingEngine_.get();
}

bool RecoveryEngineWin32Carver::listedBySleuthKit() const
{
  return partition_ != nullptr && !hasDirectoryReaderKind(partition_->upart_type);
}

ScanSummary RecoveryEngineWin32Carver::listDirectory(VFSDirNode *folder)
{
  ListingWalk walk{this, folder, {}};
  if (disk_ == nullptr || partition_ == nullptr || folder == nullptr)
    return walk.summary;
  if (listedBySleuthKit()) {
    RecoveryEngineWin32TSK3 *listing = sleuthKitListing();
    if (listing == nullptr)
      return walk.summary;
    listing->setResultDevice(resultDevice());
    listing->setCurrentRoot(currentRoot());
    listing->setCancelRequested(cancelRequested());
    walk.summary = listing->startScan(folder);
    listing->setResultDevice(nullptr);
    if (listing->stopped())
      setStopped(true);
    return walk.summary;
  }
  dir_partition_scan(disk_, partition_, listedEntry, readGate(), &walk);
  return walk.summary;
}

int RecoveryEngineWin32Carver::listedEntry(dir_context *context, const file_entry *entry, void *user)
{
  auto *walk = static_cast<ListingWalk *>(user);
  RecoveryEngineWin32Carver *engine = walk->engine;
  if (engine->cancelRequested()) {
    engine->setStopped(true);
    return 1;
  }
  engine->addListedFile(walk->top, context, entry, &walk->summary);
  return 0;
}

// The folder of a listed file: its directory's path below `top`, or the
// current orphan folder, continued in a numbered sibling once full.
VFSDirNode *RecoveryEngineWin32Carver::listedFolder(VFSDirNode *top, const char *directory)
{
  const QString path = QString::fromUtf8(directory);
  const bool orphan = path.contains(QLatin1String(kOrphanMark));
  VFSDirNode *folder = top;
  // A reader may name the root "."; it is no folder of its own.
  for (const QString &component : (orphan ? orphanFolder_ : path).split(QLatin1Char('/'), Qt::SkipEmptyParts))
    if (component != QLatin1String("."))
      folder = findOrAppendFolder(folder, component);
  if (orphan && folder->fileCount() >= kFolderFileLimit) {
    folder = folderWithRoom(folder);
    orphanFolder_ = folder->name;
  }
  return folder;
}

void RecoveryEngineWin32Carver::addListedFile(VFSDirNode *top, dir_context *context, const file_entry *entry,
                                              ScanSummary *summary)
{
  VFSDirNode *folder = listedFolder(top, context->current_directory);
  quint64 startOffset =
      context->file_offset != nullptr ? context->file_offset(disk_, partition_, context, entry->inode) : 0;
  // A reader that cannot place the data answers (uint64_t)-1 or -3: no place on the volume.
  if (startOffset >= static_cast<quint64>(-3))
    startOffset = 0;
  const QString name = QString::fromUtf8(entry->name);
  VFSFileNode record(name, folder, 100, timeFromEpoch(entry->stat.mtime), entry->stat.size,
                     startOffset, static_cast<quint8>(slot()), entry->inode, nullptr, 1);
  record.deleted = entry->status == 1 ? 1 : 0;
  VFSFileNode *stored = folder->appendFile(std::move(record));
  if (resultDevice() != nullptr)
    writeFoundFileRecord(stored, resultDevice());
  registerFoundFile(startOffset, stored);
  summary->filesFound += 1;
  summary->totalBytes += entry->stat.size;
  folder->filled = 1;
  emit updateDirTree(folder->fullPath() + name, static_cast<quint8>(slot()), folder);
  if (isCurrentRoot(folder))
    emit updateFileList(name, static_cast<quint8>(0x80 + listKind_), folder);
}

int RecoveryEngineWin32Carver::copyProgress(uint64_t done, uint64_t total, void *user)
{
  auto *engine = static_cast<RecoveryEngineWin32Carver *>(user);
  if (engine->cancelRequested()) {
    engine->setStopped(true);
    return 1;
  }
  if ((done != 0 || total != 0) && done % kProgressStep == 0)
    emit engine->updateRecProgressBarInEngine(static_cast<int>(kProgressStep), false);
  return 0;
}

// Writes a listed file through the partition's reader into the open output.
// False when there is no reader, the copy failed or it was cancelled.
bool RecoveryEngineWin32Carver::copyListedFile(const VFSFileNode *file, RecoveredFile *output, bool *unreadable)
{
  if (dirReader_ == nullptr || dirReader_->copy_file == nullptr)
    return false;
  // The reader's writes go through the output, which keeps why one failed
  // (a full target is told apart from other failures).
  cookie_io_functions_t calls = {};
  calls.write = [](void *cookie, const char *bytes, size_t length) -> ssize_t {
    const qint64 written = static_cast<RecoveredFile *>(cookie)->write(bytes, static_cast<qint64>(length));
    return written == static_cast<qint64>(length) ? static_cast<ssize_t>(written) : -1;
  };
  FILE *stream = fopencookie(output, "w", calls);
  if (stream == nullptr)
    return false;
  const int result = dirReader_->copy_file(disk_, partition_, dirReader_, stream, file->metadataAddress, file->size, 0,
                                           0, nullptr, readGate(), copyProgress, this);
  const bool closed = fclose(stream) == 0;
  if (cancelRequested()) {
    setStopped(true);
    return false;
  }
  *unreadable = result == DIR_COPY_UNREADABLE;
  return (result == 0 || result == DIR_COPY_UNREADABLE) && closed && !output->failed();
}

bool RecoveryEngineWin32Carver::recoverThroughSleuthKit(VFSFileNode *file, const QString &relativePath)
{
  RecoveryEngineWin32TSK3 *listing = sleuthKitListing();
  if (listing == nullptr)
    return false;
  listing->setTargetFolder(targetFolder());
  listing->setCancelRequested(cancelRequested());
  const bool recovered = listing->recoverFile(file, relativePath);
  if (listing->stopped())
    setStopped(true);
  setLastFileUnreadable(listing->lastFileUnreadable());
  setLastFileOutcome(listing->lastFilePath(), listing->lastFileTargetFull());
  return recovered;
}

bool RecoveryEngineWin32Carver::recoverListedFile(const VFSFileNode *file, RecoveredFileOutput *output,
                                                  bool *unreadable)
{
  if (!output->finish(copyListedFile(file, output->file(), unreadable)))
    return false;
  // A listed file keeps the time its file system gave it; failing to set it
  // does not fail the recovery.
  set_file_modification_time(QFile::encodeName(output->finalPath()).constData(),
                             file->modificationTime.toSecsSinceEpoch());
  return true;
}

void RecoveryEngineWin32Carver::readListedHead(VFSFileNode *file, QByteArray *head, quint64 length)
{
  if (listedBySleuthKit()) {
    if (RecoveryEngineWin32TSK3 *listing = sleuthKitListing())
      listing->readFileHead(file, head, length);
    return;
  }
  if (dirReader_ == nullptr || dirReader_->copy_file == nullptr || length > 0xFFFFFFFFULL)
    return;
  unsigned char *buffer = nullptr;
  // A preview's reader holds the medium already: no gate.
  dirReader_->copy_file(disk_, partition_, dirReader_, nullptr, file->metadataAddress, file->size, 1,
                        static_cast<uint32_t>(length), &buffer, nullptr, nullptr, nullptr);
  if (buffer == nullptr)
    return;
  head->fill('\0', static_cast<int>(length));
  memcpy(head->data(), buffer, length);
  free(buffer);
}
