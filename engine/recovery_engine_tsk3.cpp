/*
 * Lists a file system through The Sleuth Kit into a folder tree and copies the files it found back
 * out. openVolume sets fs_ and the walk flags; buildFileTree then takes one of two roads, a scan
 * of the MFT records on NTFS or a directory walk elsewhere, and both end in addFile, which filters
 * and records a file. A WalkState travels through the library's callbacks as their untyped context
 * and holds the counters and the folder being filled. Recovery and previews reopen a file by the
 * metadata address stored in its record, so they need fs_ open. The free functions at the end
 * probe an image without an engine.
 */
#include "engine/recovery_engine_tsk3.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStringList>
#include <QVector>

#include <climits>
#include <cstring>

#include "engine/recovered_file_output.h"
#include "engine/session_file.h"
#include "engine/tsk_dir_walk.h"
#include "engine/tsk_disk_image.h"
#include "engine/tsk_open.h"
#include "engine/volume.h"
#include "engine/vfs_tree_walk.h"

// The text is also the translation key: openVolume looks it up in the "RecoveryEngine" context, so
// changing a character here, even a space, loses the existing translations.
const char RecoveryEngineWin32TSK3::kIntegrityWarning[] = QT_TRANSLATE_NOOP(
    "RecoveryEngine", "Partition integrity check  failed.\nAll files(deleted and normal files) will be displayed.");

namespace {

const char kOrphanFolder[] = "-ORPHAN_FILE-0000";
// The NTFS record of the MFT itself.
const TSK_INUM_T kMftRecord = 0;
// The library's own name for its orphan folder; mftFolder searches paths for it and files the
// matches under kOrphanFolder instead.
const char kOrphanMarker[] = TSK_FS_ORPHAN_STR;
// A deleted file at least this large is listed without counting its free blocks.
const TSK_OFF_T kUncountedSize = 0x3200000;
// The parent cache is trimmed in batches: at 100 entries it shrinks to 80, so the next 20
// insertions cost no trimming.
const int kParentCacheHigh = 100;
const int kParentCacheLow = 80;
const qint64 kQuietSeconds = 60;
const quint64 kMiB = 0x100000;
// Past the file's own block count, the run walk of recoverablePercent counts
// at most this many further blocks: run lengths come off the disk.
const quint64 kExtraBlockBudget = 0x10000;

// Deleted files only: mftAction tests a name's flags against this word, so files still in use are
// listed only when the damaged word adds the ALLOC bit.
const quint32 kNtfsHealthy = TSK_FS_DIR_WALK_FLAG_UNALLOC | TSK_FS_DIR_WALK_FLAG_RECURSE;
const quint32 kNtfsDamaged = kNtfsHealthy | TSK_FS_DIR_WALK_FLAG_ALLOC;
// The word is both the walk's flags and the mask of the metadata flags a
// listed file needs. No ALLOC or UNALLOC bit walks both; the orphans the
// library finds are walked too, so a deleted file whose directory entry no
// chain reaches any more is still listed. On FAT every file with used
// metadata is listed; exFAT marks a deleted file's metadata unallocated
// only, so there the word lists allocated and unallocated files alike.
const quint32 kFatHealthy = TSK_FS_DIR_WALK_FLAG_RECURSE;
const quint32 kOtherHealthy = kFatHealthy | TSK_FS_DIR_WALK_FLAG_ALLOC | TSK_FS_DIR_WALK_FLAG_UNALLOC;
const quint32 kOtherDamaged = kOtherHealthy;

// The exFAT volume's own files, which the library lists in its root beside
// the user's files.
const char *const kExfatMetadataFiles[] = {"$ALLOC_BITMAP", "$UPCASE_TABLE", "$VOLUME_GUID", "$TEXFAT"};

// Looks at the root directory alone, so a file of the same name in a subfolder is still listed.
// The null test on the name must come before the comparisons.
bool isExfatMetadataFile(const TSK_FS_INFO *fs, const TSK_FS_NAME *name)
{
  if (fs->ftype != TSK_FS_TYPE_EXFAT || name->par_addr != fs->root_inum || name->name == nullptr)
    return false;
  for (const char *metadata : kExfatMetadataFiles)
    if (strcmp(name->name, metadata) == 0)
      return true;
  return strstr(name->name, "(Volume Label Entry)") != nullptr;
}

// The library hands every name out as UTF-8, whatever the locale of this
// process says.
QString diskName(const char *name)
{
  return name == nullptr ? QString() : QString::fromUtf8(name);
}

// What a file of this file system can hold at most: the size its boot
// sector claims, and never more than the volume really has.
TSK_OFF_T volumeBytes(const TSK_FS_INFO *fs)
{
  // Example: 1000 blocks of 4096 bytes claim 4096000 bytes, but in an image of 3000000 bytes with
  // the file system at 1048576 only 1951424 remain, and that is the answer. A product too large
  // for 64 bits counts as unlimited and is cut by the image size. A start at or past the image's
  // end gives 0.
  uint64_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<uint64_t>(fs->block_count), static_cast<uint64_t>(fs->block_size), &bytes))
    bytes = UINT64_MAX;
  if (fs->img_info != nullptr) {
    const uint64_t imageBytes = fs->img_info->size > 0 ? static_cast<uint64_t>(fs->img_info->size) : 0;
    const uint64_t start = fs->offset > 0 ? static_cast<uint64_t>(fs->offset) : 0;
    bytes = qMin(bytes, imageBytes > start ? imageBytes - start : 0);
  }
  return static_cast<TSK_OFF_T>(qMin<uint64_t>(bytes, static_cast<uint64_t>(INT64_MAX)));
}

// What recoverFile shares with its block callback. The members without an initial value must be
// set before the walk starts. `failed` and `stopped` tell a write error from a cancel, and either
// one keeps the copy from being accepted.
struct FileCopy {
  RecoveryEngineWin32TSK3 *engine;
  RecoveredFile *output;
  const TSK_FS_INFO *fs;
  const UnreadableSectors *unreadable;
  bool hitUnreadable = false;
  TSK_OFF_T size;
  quint64 written = 0;
  quint64 nextReport = kMiB;
  bool failed = false;
  bool stopped = false;
};

struct HeadCopy {
  QByteArray *head;
  TSK_OFF_T filled = 0;
};

}  // namespace

struct RecoveryEngineWin32TSK3::WalkState {
  RecoveryEngineWin32TSK3 *engine;
  QElapsedTimer started;
  quint64 files = 0;
  quint64 folders = 0;
  quint64 bytes = 0;
  VFSDirNode *top = nullptr;
  // Directory walk: the folder of the directory being listed, the folders to
  // go back to, and the folder made for the last directory entry seen.
  VFSDirNode *current = nullptr;
  // Works as a stack: start_index pushes the current folder for every directory entered, and leave
  // pops it.
  QVector<VFSDirNode *> enclosing;
  // The folder and the directory address belong together: start_index enters `made` only if the
  // directory it is about to list has this address.
  TSK_INUM_T madeAddr = 0;
  VFSDirNode *made = nullptr;
  quint32 minimumPercent = 50;
  quint32 walkFlags = 0;
  TSK_INUM_T lastReportedAddr = 0;
  bool failed = false;
  // A folder, or the MFT, held a sector that could not be read.
  bool foldersUnread = false;
};

// Lists the file system into the folder it visits.
class TSK3VFSTreeBuilder : public VFSTreeBuilder {
public:
  TSK3VFSTreeBuilder(RecoveryEngineWin32TSK3 *engine, RecoveryEngineWin32TSK3::WalkState &walk)
      : engine_(engine), walk_(walk)
  {
  }

  // Answers -1 when the listing failed, 0 when there was nothing to visit, and otherwise the files
  // and folders counted so far. Outside NTFS a folder already marked as filled is not listed
  // again, which would enter its files twice.
  int visit(VFSDirNode *folder, const QString &path, int) override
  {
    if (!isVisitable(folder, path) || path.contains(QLatin1String("$OrphanFiles")))
      return 0;
    bool ok;
    if (TSK_FS_TYPE_ISNTFS(engine_->fs_->ftype)) {
      ok = engine_->listMft(walk_);
    } else {
      if (folder->filled)
        return 0;
      ok = engine_->walkDirectories(walk_);
    }
    if (!ok) {
      walk_.failed = true;
      return -1;
    }
    return static_cast<int>(walk_.files + walk_.folders);
  }

  int leave(VFSDirNode *, int, int) override { return 0; }

private:
  RecoveryEngineWin32TSK3 *engine_;
  RecoveryEngineWin32TSK3::WalkState &walk_;
};

RecoveryEngineWin32TSK3::RecoveryEngineWin32TSK3(Volume *volume, int slot)
    : RecoveryEngine(volume, slot), usable_(volume != nullptr)
{
}

RecoveryEngineWin32TSK3::~RecoveryEngineWin32TSK3() { closeHandles(); }

// Turns a pending cancel request into a recorded stop. The callbacks ask this rather than
// cancelRequested, so a cut-short walk leaves its mark on the engine.
bool RecoveryEngineWin32TSK3::cancelNow()
{
  if (!cancelRequested())
    return false;
  setStopped(true);
  return true;
}

// From the top down: the cached files belong to fs_, and fs_ reads through img_. The pointers are
// cleared so that a second call, such as the destructor's after closeVolume, does not close a
// handle twice.
void RecoveryEngineWin32TSK3::closeHandles()
{
  closeParentCache();
  rdk::fs_close(fs_);
  fs_ = nullptr;
  tsk_img_close(img_);
  img_ = nullptr;
}

bool RecoveryEngineWin32TSK3::openVolume()
{
  orphanFolderName_ = QLatin1String(kOrphanFolder);
  setState(EngineIdle);
  filesRecovered_ = 0;
  bytesRecovered_ = 0;
  closeHandles();
  if (volume() == nullptr)
    return false;

  const QByteArray path = QFile::encodeName(volume()->listingPath());
  const quint64 offset = volume()->listingOffset();
  // A sector size that is not a multiple of 512 is passed on as 0 instead: 4096 is kept, 520 is
  // not.
  unsigned int sectorSize = volume()->sectorSize();
  if (sectorSize < 512 || sectorSize % 512 != 0)
    sectorSize = 0;
  img_ = tsk_img_open_disk(path.constData(), sectorSize, &unreadableSectors());
  if (img_ == nullptr)
    return false;
  sanity_ = 0;
  // A partition's size places its NTFS backup boot sector inside a disk or image read from its start.
  const quint64 length = volume()->kind() == VolumePartition ? volume()->size() : 0;
  // Both values become signed 64-bit offsets. One too large leaves fs_ null, as closeHandles set
  // it, and so ends in the failure branch below.
  if (offset < static_cast<quint64>(INT64_MAX) && length < static_cast<quint64>(INT64_MAX))
    fs_ = rdk::tsk_fs_open_img(img_, static_cast<TSK_OFF_T>(offset), TSK_FS_TYPE_DETECT, &sanity_,
                               static_cast<TSK_OFF_T>(length));
  if (fs_ == nullptr) {
    tsk_img_close(img_);
    img_ = nullptr;
    return false;
  }
  // When saved results are loaded there is no scan to come, so the integrity warning and the
  // choice of walk flags are skipped.
  if (modeFlags() & EngineModeLoadResults)
    return true;

  const bool damaged = (sanity_ & rdk::FS_SANITY_FAILED_MASK) != 0;
  if (damaged) {
    emit displayEngineMessageDlg(QStringList(QCoreApplication::translate("RecoveryEngine", kIntegrityWarning)), 2, true);
  }
  // Plain FAT is the one type outside NTFS for which damage changes the word; exFAT and the others
  // use the same flags either way.
  if (TSK_FS_TYPE_ISNTFS(fs_->ftype))
    walkFlags_ = damaged ? kNtfsDamaged : kNtfsHealthy;
  else
    walkFlags_ = damaged ? kOtherDamaged : TSK_FS_TYPE_ISFAT(fs_->ftype) && fs_->ftype != TSK_FS_TYPE_EXFAT ? kFatHealthy : kOtherHealthy;
  return true;
}

// Once usable_ is false this does not try again; reopenVolume does. An engine made without a
// volume starts out that way.
void RecoveryEngineWin32TSK3::prepareScan()
{
  setState(EnginePreparing);
  if (usable_)
    usable_ = openVolume();
  setState(EngineIdle);
}

// Leaves usable_ as it was, which is why startScan tests fs_ as well.
bool RecoveryEngineWin32TSK3::closeVolume()
{
  filesRecovered_ = 0;
  bytesRecovered_ = 0;
  closeHandles();
  return true;
}

bool RecoveryEngineWin32TSK3::reopenVolume()
{
  closeVolume();
  usable_ = openVolume();
  return usable_;
}

ScanSummary RecoveryEngineWin32TSK3::startScan(VFSDirNode *target)
{
  if (!usable_ || fs_ == nullptr || target == nullptr)
    return ScanSummary();
  return buildFileTree(target, target->name);
}

// Resets the claims and the unread mark before walking, so nothing of an earlier scan shows in
// this one. A failed walk answers an empty summary, though the folders and files already added
// stay in the tree.
ScanSummary RecoveryEngineWin32TSK3::buildFileTree(VFSDirNode *folder, const QString &folderPath)
{
  if (fs_ == nullptr || folder == nullptr)
    return ScanSummary();
  WalkState walk;
  walk.engine = this;
  walk.started.start();
  walk.top = folder;
  walk.current = folder;
  walk.minimumPercent = minimumPercent_;
  walk.walkFlags = walkFlags_;
  claimed_.clear();
  foldersUnread_ = false;
  setState(EngineScanning);

  TSK3VFSTreeBuilder builder(this, walk);
  builder.visit(folder, folderPath, 0);
  if (walk.failed) {
    setState(EngineScanFailed);
    return ScanSummary();
  }
  quint64 removed = 0;
  // The directory walk makes a folder for a directory before it knows whether any file in it will
  // be listed. What the stripper removes is taken off the folder count below.
  if (!TSK_FS_TYPE_ISNTFS(fs_->ftype)) {
    VFSTreeNodeStripper stripper;
    removed = static_cast<quint64>(walkTree(folder, folder->fullPath(), false, -1, -1, stripper));
  }
  setState(EngineScanFinished);
  emit updateProgressBar(500, true);
  foldersUnread_ = walk.foldersUnread;
  // The claims are of use only when some folder could not be read; otherwise assigning an empty
  // list drops them.
  if (!foldersUnread_)
    claimed_ = ClaimedRanges();
  ScanSummary summary;
  summary.filesFound = walk.files;
  // The counts are unsigned, so a larger `removed` must give 0 rather than wrap: 12 folders with 3
  // removed report 9.
  summary.foldersFound = walk.folders >= removed ? walk.folders - removed : 0;
  summary.totalBytes = walk.bytes;
  summary.folderEntriesUnreadable = foldersUnread_;
  return summary;
}

// Tells whether the content of the file or directory at `addr` lies on sectors known to be bad.
// Resident content has no runs and answers false, as does an address that cannot be opened. The
// library's error state is cleared so that a failure here does not show up in a later call.
bool RecoveryEngineWin32TSK3::holdsUnreadableSectors(TSK_INUM_T addr)
{
  enterRead();
  TSK_FS_FILE *file = tsk_fs_file_open_meta(fs_, nullptr, addr);
  const TSK_FS_ATTR *attr = file != nullptr ? tsk_fs_file_attr_get(file) : nullptr;
  bool touched = false;
  if (attr != nullptr && (attr->flags & TSK_FS_ATTR_NONRES)) {
    const quint64 blockSize = fs_->block_size;
    const quint64 start = static_cast<quint64>(fs_->offset);
    // A run is cut at the last block, since its length comes off the disk. With blocks of 4096
    // bytes, a file system at 1048576 and last block 1003, a run of 8 blocks at 1000 is tested as
    // 16384 bytes from 5144576. Sparse and filler runs have no place on the disk.
    for (const TSK_FS_ATTR_RUN *run = attr->nrd.run; run != nullptr && !touched; run = run->next)
      if (!(run->flags & (TSK_FS_ATTR_RUN_FLAG_SPARSE | TSK_FS_ATTR_RUN_FLAG_FILLER)) && run->addr <= fs_->last_block)
        touched = unreadableSectors().touches(start + run->addr * blockSize,
                                              qMin<quint64>(run->len, fs_->last_block - run->addr + 1) * blockSize);
  }
  tsk_fs_file_close(file);
  tsk_error_reset();
  leaveRead();
  return touched;
}

// False means that every folder was read and there are no claims to use. A caller that wants just
// the answer may pass null.
bool RecoveryEngineWin32TSK3::claimsAfterUnreadFolders(ClaimedRanges *claimed) const
{
  if (!foldersUnread_)
    return false;
  if (claimed != nullptr)
    *claimed = claimed_;
  return true;
}

// Adds the runs of a non-resident attribute to claimed_ as byte ranges with both ends included,
// counted from the start of the file system and not of the disk. With blocks of 4096, two blocks
// at 10 give 40960 to 49151, and a run at block 12 starts at 49152 and extends that range. Only
// the last range is tried for joining, so the list is neither sorted nor free of overlaps.
void RecoveryEngineWin32TSK3::claimRuns(const TSK_FS_ATTR *attr)
{
  const quint64 blockSize = fs_->block_size;
  const quint64 lastBlock = fs_->last_block;
  for (const TSK_FS_ATTR_RUN *run = attr->nrd.run; run != nullptr; run = run->next) {
    if ((run->flags & (TSK_FS_ATTR_RUN_FLAG_SPARSE | TSK_FS_ATTR_RUN_FLAG_FILLER)) || run->len == 0 ||
        run->addr > lastBlock)
      continue;
    const quint64 blocks = qMin<quint64>(run->len, lastBlock - run->addr + 1);
    const quint64 first = run->addr * blockSize;
    const quint64 last = first + blocks * blockSize - 1;
    // Files are mostly written one after the other: their runs join.
    if (!claimed_.empty() && claimed_.back().second + 1 == first)
      claimed_.back().second = last;
    else
      claimed_.emplace_back(first, last);
  }
}

// Both walkers call this with the WalkState they were given. Calls must come in pairs, because
// enterRead and leaveRead do.
void RecoveryEngineWin32TSK3::walkBusy(void *walk, bool busy)
{
  RecoveryEngineWin32TSK3 *engine = static_cast<WalkState *>(walk)->engine;
  if (busy)
    engine->enterRead();
  else
    engine->leaveRead();
}

bool RecoveryEngineWin32TSK3::walkDirectories(WalkState &walk)
{
  // By address: the library's lookup by path keeps what it allocated when
  // the root of a damaged volume cannot be read.
  TSK_FS_DIR *root = tsk_fs_dir_open_meta(fs_, fs_->root_inum);
  // A root that cannot be opened gives an empty listing, not a failed scan.
  if (root == nullptr) {
    tsk_error_reset();
    return true;
  }
  const TSK_INUM_T rootAddr = root->addr;
  tsk_fs_dir_close(root);

  // The folder a directory's files go to follows the walk itself: set when
  // the walk starts listing a directory, restored when it leaves it.
  rdk::dir_walk_hooks hooks;
  hooks.leave = [](void *context) {
    WalkState *w = static_cast<WalkState *>(context);
    if (!w->enclosing.isEmpty()) {
      w->current = w->enclosing.last();
      w->enclosing.removeLast();
    }
  };
  // Runs before a directory's entries are handed out. The current folder is pushed even if no
  // folder was made for this directory, so that each leave has its push to undo; its files then go
  // to the enclosing folder. `made` is used up here, so a later directory cannot take it by
  // mistake.
  hooks.start_index = [](void *context, TSK_INUM_T addr) -> size_t {
    WalkState *w = static_cast<WalkState *>(context);
    // The folder is read whole now, so its sectors that failed are known:
    // those read before, by the open, as well.
    if (!w->foldersUnread && addr != TSK_FS_ORPHANDIR_INUM(w->engine->fs_))
      w->foldersUnread = w->engine->holdsUnreadableSectors(addr);
    w->enclosing.append(w->current);
    if (w->made != nullptr && w->madeAddr == addr)
      w->current = w->made;
    w->made = nullptr;
    return 0;
  };
  hooks.keep_going = [](void *context) {
    return !static_cast<WalkState *>(context)->engine->cancelNow();
  };
  hooks.busy = walkBusy;
  uint8_t result = rdk::tsk_fs_dir_walk_hooked(fs_, rootAddr, (TSK_FS_DIR_WALK_FLAG_ENUM)walkFlags_,
                                               directoryAction, &walk, hooks);
  return result == 0;
}

TSK_WALK_RET_ENUM RecoveryEngineWin32TSK3::directoryAction(TSK_FS_FILE *file, const char *, void *context)
{
  WalkState &walk = *static_cast<WalkState *>(context);
  RecoveryEngineWin32TSK3 *engine = walk.engine;
  if (engine->cancelNow())
    return TSK_WALK_STOP;
  const TSK_FS_NAME *name = file->name;
  const TSK_FS_META *meta = file->meta;

  if (name->meta_addr == TSK_FS_ORPHANDIR_INUM(engine->fs_) && name->type == TSK_FS_NAME_TYPE_VIRT_DIR) {
    // What the library found without a directory goes to the orphan folder.
    walk.made = engine->orphanFolder(walk);
    walk.madeAddr = name->meta_addr;
    return TSK_WALK_CONT;
  }
  const bool directoryName = name->type == TSK_FS_NAME_TYPE_DIR || name->type == TSK_FS_NAME_TYPE_UNDEF;
  if (directoryName && meta != nullptr && meta->type == TSK_FS_META_TYPE_DIR) {
    // A deleted name counts only if its metadata is unallocated too. Otherwise the record has been
    // given to a live directory since, and that one's content would be listed under the old name.
    const bool listed = (name->flags & TSK_FS_NAME_FLAG_ALLOC) ||
                        ((name->flags & TSK_FS_NAME_FLAG_UNALLOC) && (meta->flags & TSK_FS_META_FLAG_UNALLOC));
    if (listed && !TSK_FS_ISDOT(name->name)) {
      const QString folderName = diskName(name->name);
      if (!folderName.isEmpty()) {
        // Only remembered here; the walk enters the folder in start_index, if it goes down into
        // the directory at all.
        walk.made = walk.current->appendFolder(folderName);
        walk.madeAddr = name->meta_addr;
        walk.folders++;
        walk.current->filled = 1;
      }
      return TSK_WALK_CONT;
    }
  }

  // An orphan's name has no type of its own; its metadata tells.
  const bool regular = name->type == TSK_FS_NAME_TYPE_REG ||
                       (name->type == TSK_FS_NAME_TYPE_UNDEF && meta != nullptr && meta->type == TSK_FS_META_TYPE_REG);
  // Here the metadata flags decide, while mftAction tests the flags of the name.
  if (regular && meta != nullptr && (meta->flags & walk.walkFlags) && !isExfatMetadataFile(engine->fs_, name)) {
    // The replacement stays current, so the files that follow in this directory go to the same
    // sibling.
    walk.current = engine->withRoom(walk, walk.current);
    if (!engine->addFile(walk, file, walk.current, (meta->flags & TSK_FS_META_FLAG_UNALLOC) != 0))
      return TSK_WALK_CONT;
  }
  engine->reportElapsed(walk);
  return TSK_WALK_CONT;
}

// A directory walk has no known total, so after a minute the bar is told 0 and false instead of a
// position. The signal for the rest time carries the seconds gone by.
void RecoveryEngineWin32TSK3::reportElapsed(WalkState &walk)
{
  const qint64 seconds = walk.started.elapsed() / 1000;
  if (seconds > kQuietSeconds)
    emit updateProgressBar(0, false);
  emit updateRestTime(static_cast<uint>(seconds));
}

// The one place where a found file is recorded, for both roads. False means it was refused: no
// metadata, no size, or too little of it left. With a minimum of 50, a deleted file of 10 blocks
// is dropped when 4 are free (40) and kept when 5 are.
bool RecoveryEngineWin32TSK3::addFile(WalkState &walk, TSK_FS_FILE *file, VFSDirNode *folder, bool unallocated)
{
  const TSK_FS_META *meta = file->meta;
  if (meta == nullptr || meta->size <= 0)
    return false;
  const int percent =
      (meta->size >= kUncountedSize || !unallocated) ? 100 : recoverablePercent(file);
  if (percent < static_cast<int>(walk.minimumPercent))
    return false;

  // A resident or empty attribute has no run and so no place on the volume.
  quint64 startOffset = 0;
  const TSK_FS_ATTR *attr = tsk_fs_file_attr_get(file);
  if (attr != nullptr && (attr->flags & TSK_FS_ATTR_NONRES) && attr->nrd.run != nullptr) {
    // Counted from the start of the file system; fs_->offset is not added. Only files in use claim
    // their runs, because the blocks of a deleted file may belong to another by now.
    startOffset = static_cast<quint64>(fs_->block_size) * attr->nrd.run->addr;
    if (meta->flags & TSK_FS_META_FLAG_ALLOC)
      claimRuns(attr);
  }
  tsk_error_reset();

  const QString fileName = diskName(file->name->name);
  VFSFileNode record(fileName, folder, static_cast<quint8>(percent),
                     timeFromEpoch(meta->mtime), static_cast<quint64>(meta->size),
                     startOffset, static_cast<quint8>(slot()), meta->addr, nullptr, 1);
  if (meta->flags & TSK_FS_META_FLAG_ALLOC)
    record.deleted = 0;
  // The registry and the record need the node that lives in the tree, which is the one returned,
  // and not the local `record`.
  VFSFileNode *stored = folder->appendFile(record);
  writeFoundFileRecord(stored, resultDevice());
  registerFoundFile(startOffset, stored);
  walk.files++;
  walk.bytes += static_cast<quint64>(meta->size);
  folder->filled = 1;

  emit updateDirTree(folder->fullPath() + fileName, static_cast<quint8>(slot()), folder);
  if (isCurrentRoot(folder))
    emit updateFileList(fileName, 0, folder);
  return true;
}

// Estimates how much of a deleted file is left: the share of its blocks that are still free, since
// a block in use again holds other data.
int RecoveryEngineWin32TSK3::recoverablePercent(TSK_FS_FILE *file) const
{
  if (fs_ == nullptr || file == nullptr || file->meta == nullptr || fs_->block_size == 0)
    return 0;
  const quint64 size = file->meta->size > 0 ? static_cast<quint64>(file->meta->size) : 0;
  // Rounded up: 10000 bytes in blocks of 4096 need 3 blocks.
  const quint64 blocks = (size + fs_->block_size - 1) / fs_->block_size;
  const TSK_FS_ATTR *attr = tsk_fs_file_attr_get(file);
  if (attr == nullptr) {
    tsk_error_reset();
    return 0;
  }
  // Resident content lies in the metadata record itself, which has just been read, so no block can
  // have been taken from it.
  if (attr->flags & TSK_FS_ATTR_RES)
    return 100;
  if (!(attr->flags & TSK_FS_ATTR_NONRES))
    return 0;

  const quint64 budget = blocks + kExtraBlockBudget;
  quint64 walked = 0;
  quint64 unallocated = 0;
  for (const TSK_FS_ATTR_RUN *run = attr->nrd.run; run != nullptr && walked < budget; run = run->next) {
    if (run->flags & (TSK_FS_ATTR_RUN_FLAG_SPARSE | TSK_FS_ATTR_RUN_FLAG_FILLER))
      continue;
    for (TSK_DADDR_T i = 0; i < run->len && walked < budget; i++) {
      walked++;
      const TSK_DADDR_T addr = run->addr + i;
      // A block past the end of the volume counts as walked but never as free, so it lowers the
      // result. Asking the library for its flags is avoided.
      if (addr > fs_->last_block)
        continue;
      if (fs_->block_getflags(fs_, addr) & TSK_FS_BLOCK_FLAG_UNALLOC)
        unallocated++;
    }
  }
  // Divided by the larger of the two counts, so blocks missing from the runs count as lost. Of 10
  // blocks needed, runs that cover 5, all free, give 50; runs that cover 20 with 10 free give 50
  // as well, where dividing by 10 would have said 100.
  if (blocks != 0 && blocks >= walked)
    return static_cast<int>(unallocated * 100 / blocks);
  return static_cast<int>(unallocated * 100 / (walked ? walked : 1));
}

bool RecoveryEngineWin32TSK3::listMft(WalkState &walk)
{
  // An earlier scan may have left the name of a numbered sibling here.
  orphanFolderName_ = QLatin1String(kOrphanFolder);
  uint8_t result = rdk::ntfs_find_file_scan(fs_, static_cast<uint8_t>(walkFlags_), mftAction, parentCache,
                                            walkBusy, &walk);
  closeParentCache();
  // The scan finds every file by its record: a record it could not read is
  // a file it could not name.
  walk.foldersUnread = walk.foldersUnread || holdsUnreadableSectors(kMftRecord);
  return result != rdk::NTFS_SCAN_FAILED;
}

TSK_WALK_RET_ENUM RecoveryEngineWin32TSK3::mftAction(TSK_FS_FILE *file, const char *path, void *context)
{
  WalkState &walk = *static_cast<WalkState *>(context);
  RecoveryEngineWin32TSK3 *engine = walk.engine;
  // A call without a path brings no file; it is answered for the sake of cancelling alone. The
  // test must come before `file` is used.
  if (path == nullptr)
    return engine->cancelNow() ? TSK_WALK_STOP : TSK_WALK_CONT;

  const TSK_FS_NAME *name = file->name;
  const TSK_FS_META *meta = file->meta;
  // Record 0 is the MFT itself and is not listed.
  if (meta == nullptr || meta->addr == 0 || !(name->flags & walk.walkFlags))
    return TSK_WALK_CONT;
  if (name->type != TSK_FS_NAME_TYPE_REG && name->type != TSK_FS_NAME_TYPE_UNDEF)
    return TSK_WALK_CONT;

  VFSDirNode *folder = engine->mftFolder(walk, path);
  if (!engine->addFile(walk, file, folder, (name->flags & TSK_FS_NAME_FLAG_UNALLOC) != 0))
    return TSK_WALK_CONT;
  engine->reportMftProgress(walk, meta->addr);
  return TSK_WALK_CONT;
}

// Finds or makes the folders of a path below the top one. "/a/b" gives two components, as the
// empty part before the first slash is skipped. A path with the orphan marker anywhere in it is
// replaced whole, so all orphans share one folder and their subfolders are lost.
VFSDirNode *RecoveryEngineWin32TSK3::mftFolder(WalkState &walk, const char *path)
{
  const QString folderPath = strstr(path, kOrphanMarker) != nullptr ? orphanFolderName_ : diskName(path);
  VFSDirNode *folder = walk.top;
  for (const QString &component : folderPath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    const int before = folder->folderCount();
    folder = findOrAppendFolder(folder, component);
    // `folder` is the child by now, so its parent is the folder counted before. Only a count that
    // changed means a new folder.
    if (folder->parent && folder->parent->folderCount() != before)
      walk.folders++;
  }
  return withRoom(walk, folder);
}

VFSDirNode *RecoveryEngineWin32TSK3::orphanFolder(WalkState &walk)
{
  const int before = walk.top->folderCount();
  VFSDirNode *folder = findOrAppendFolder(walk.top, orphanFolderName_);
  if (walk.top->folderCount() != before)
    walk.folders++;
  return withRoom(walk, folder);
}

// The folder a file goes to: an orphan folder that is full continues in a
// numbered sibling.
VFSDirNode *RecoveryEngineWin32TSK3::withRoom(WalkState &walk, VFSDirNode *folder)
{
  if (folder->fileCount() >= kFolderFileLimit && folder->name.contains(orphanFolderName_)) {
    folder = folderWithRoom(folder);
    // orphanFolder and mftFolder look the folder up by this name, so later orphans go straight to
    // the newest sibling and do not fill up the first again.
    orphanFolderName_ = folder->name;
    walk.folders++;
  }
  return folder;
}

// The scale ends at 500, the value buildFileTree sends when done. A step is sent once the address
// has moved on by more than a fifth of the last one: with 1000 records, 201 sends 100 and the next
// comes at 402 or later. Addresses that go back send nothing.
void RecoveryEngineWin32TSK3::reportMftProgress(WalkState &walk, TSK_INUM_T addr)
{
  const TSK_INUM_T last = fs_->last_inum;
  if (last != 0 && addr > walk.lastReportedAddr && addr - walk.lastReportedAddr > last / 5) {
    emit updateProgressBar(static_cast<int>(addr * 500 / last), true);
    walk.lastReportedAddr = addr;
  }
  emit updateRestTime(static_cast<uint>(walk.started.elapsed() / 1000));
}

// Keeps parent directories open between records of the MFT scan. An insertion that answers the
// file has taken it over, and the cache closes it later; null means it was not kept. Trimming
// closes entries in hash order, not by age, so a pointer from a lookup must not be used after a
// trim.
TSK_FS_FILE *RecoveryEngineWin32TSK3::parentCache(void *context, rdk::ntfs_parent_cache_request request,
                                                  TSK_INUM_T addr, TSK_FS_FILE *file)
{
  RecoveryEngineWin32TSK3 *engine = static_cast<WalkState *>(context)->engine;
  QHash<TSK_INUM_T, TSK_FS_FILE *> &cache = engine->parentCache_;
  switch (request) {
  case rdk::NTFS_PARENT_LOOKUP:
    return cache.value(addr, nullptr);
  case rdk::NTFS_PARENT_INSERT:
    if (file == nullptr || file->meta == nullptr || !TSK_FS_IS_DIR_META(file->meta->type) ||
        cache.contains(addr))
      return nullptr;
    cache.insert(addr, file);
    return file;
  case rdk::NTFS_PARENT_TRIM:
    if (cache.size() >= kParentCacheHigh) {
      for (auto it = cache.begin(); it != cache.end() && cache.size() > kParentCacheLow;) {
        tsk_fs_file_close(it.value());
        it = cache.erase(it);
      }
    }
    return nullptr;
  }
  return nullptr;
}

void RecoveryEngineWin32TSK3::closeParentCache()
{
  for (TSK_FS_FILE *file : qAsConst(parentCache_))
    tsk_fs_file_close(file);
  parentCache_.clear();
}

bool RecoveryEngineWin32TSK3::recoverFile(VFSFileNode *file, const QString &relativePath)
{
  if (fs_ == nullptr || file == nullptr)
    return false;
  // Cleared first, so that an early return does not leave the previous file's outcome standing.
  setLastFileUnreadable(false);
  setLastFileOutcome(QString(), false);
  TSK_FS_FILE *source = tsk_fs_file_open_meta(fs_, nullptr, file->metadataAddress);
  if (cancelNow()) {
    tsk_fs_file_close(source);
    return false;
  }
  if (source == nullptr || source->meta == nullptr) {
    tsk_error_reset();
    tsk_fs_file_close(source);
    return false;
  }
  // Only a regular file has content to copy; nothing is created for others.
  if (source->meta->type != TSK_FS_META_TYPE_REG) {
    tsk_fs_file_close(source);
    return true;
  }

  RecoveredFileOutput output(outputNames_.outputPath(targetFolder(), relativePath), outputNames_);
  if (!output.open()) {
    setLastFileOutcome(QString(), output.targetFull());
    tsk_fs_file_close(source);
    return false;
  }

  // Compared after the copy: a count that has moved means a read failed meanwhile.
  const quint64 failedBefore = readFailureCount();
  FileCopy copy;
  copy.engine = this;
  copy.output = output.file();
  copy.fs = fs_;
  copy.unreadable = &unreadableSectors();
  copy.size = source->meta->size > 0 ? source->meta->size : 0;
  // The size is read off the disk: a file never holds more than its volume,
  // so a damaged size cannot make a huge output.
  copy.size = qMin(copy.size, volumeBytes(fs_));
  // Each block lands at its own offset, so sparse runs stay zeros in place,
  // and nothing past the file's size is written.
  auto writeBlock = [](TSK_FS_FILE *, TSK_OFF_T offset, TSK_DADDR_T address, char *buffer, size_t length,
                       TSK_FS_BLOCK_FLAG_ENUM flags, void *context) -> TSK_WALK_RET_ENUM {
    FileCopy &c = *static_cast<FileCopy *>(context);
    // A block read before, and served from the library's cache now, is
    // known unreadable by where it lies.
    if ((flags & TSK_FS_BLOCK_FLAG_RAW) != 0 && !c.hitUnreadable &&
        c.unreadable->touches(static_cast<quint64>(c.fs->offset) + address * c.fs->block_size, length))
      c.hitUnreadable = true;
    // Every way out from here on must call leaveRead, the cancelled and failed ones included.
    c.engine->enterRead();
    if (c.engine->cancelNow()) {
      c.engine->leaveRead();
      c.stopped = true;
      return TSK_WALK_STOP;
    }
    // The walk is asked for slack as well, so it delivers bytes past the end of the file. Of a
    // file of 10000 bytes, the block at 8192 writes 1808 and later ones nothing.
    if (offset < c.size) {
      const qint64 count = static_cast<qint64>(qMin<TSK_OFF_T>(static_cast<TSK_OFF_T>(length), c.size - offset));
      if (!c.output->seek(offset) || c.output->write(buffer, count) != count) {
        c.engine->leaveRead();
        c.failed = true;
        return TSK_WALK_STOP;
      }
      c.written += static_cast<quint64>(count);
      // A loop, because one block may pass more than one step. A remainder below 1 MiB is not
      // reported here.
      while (c.written >= c.nextReport) {
        emit c.engine->updateRecProgressBarInEngine(static_cast<int>(kMiB), false);
        c.nextReport += kMiB;
      }
    }
    c.engine->leaveRead();
    return TSK_WALK_CONT;
  };
  const uint8_t walked = tsk_fs_file_walk(
      source, (TSK_FS_FILE_WALK_FLAG_ENUM)(TSK_FS_FILE_WALK_FLAG_SLACK | TSK_FS_FILE_WALK_FLAG_NOSPARSE),
      writeBlock, &copy);
  tsk_fs_file_close(source);

  // The resize gives the file its full length when it ends in a sparse run, for which the walk
  // delivered no block. After an error or a cancel it is not tried, and finish is told that the
  // copy failed.
  const bool copied = walked == 0 && !copy.failed && !copy.stopped && output.file()->resize(copy.size);
  if (!output.finish(copied)) {
    setLastFileOutcome(QString(), output.targetFull());
    tsk_error_reset();
    return false;
  }
  setLastFileOutcome(output.finalPath(), false);
  // A file with bad sectors still counts as recovered; this mark is what sets it apart.
  setLastFileUnreadable(copy.hitUnreadable || readFailureCount() != failedBefore);
  filesRecovered_++;
  bytesRecovered_ += static_cast<quint64>(copy.size);
  return true;
}

// Leaves `head` untouched when the file cannot be opened. The caller sees to the locking; see
// RecoveryEngineTable::readFileHead.
void RecoveryEngineWin32TSK3::readFileHead(VFSFileNode *file, QByteArray *head, quint64 maximumLength)
{
  if (fs_ == nullptr || file == nullptr || head == nullptr)
    return;
  TSK_FS_FILE *source = tsk_fs_file_open_meta(fs_, nullptr, file->metadataAddress);
  if (source == nullptr || source->meta == nullptr) {
    tsk_error_reset();
    tsk_fs_file_close(source);
    return;
  }
  const quint64 size = source->meta->size > 0 ? static_cast<quint64>(source->meta->size) : 0;
  // Never longer than the file or the limit, nor than an int can count. The zeros filled in next
  // stand for sparse runs and for whatever the walk does not reach.
  const quint64 length = qMin(size, qMin<quint64>(maximumLength, static_cast<quint64>(INT_MAX)));
  *head = QByteArray(static_cast<int>(length), '\0');
  if (source->meta->type == TSK_FS_META_TYPE_REG && length > 0) {
    HeadCopy copy;
    copy.head = head;
    auto copyBlock = [](TSK_FS_FILE *, TSK_OFF_T offset, TSK_DADDR_T, char *buffer, size_t count,
                        TSK_FS_BLOCK_FLAG_ENUM, void *context) -> TSK_WALK_RET_ENUM {
      HeadCopy &c = *static_cast<HeadCopy *>(context);
      const TSK_OFF_T end = c.head->size();
      if (offset >= end)
        return TSK_WALK_STOP;
      const TSK_OFF_T n = qMin<TSK_OFF_T>(static_cast<TSK_OFF_T>(count), end - offset);
      memcpy(c.head->data() + offset, buffer, static_cast<size_t>(n));
      c.filled = offset + n;
      // Stops the walk as soon as the head is full, so a large file is not read to its end for a
      // preview.
      return c.filled >= end ? TSK_WALK_STOP : TSK_WALK_CONT;
    };
    tsk_fs_file_walk(source,
                     (TSK_FS_FILE_WALK_FLAG_ENUM)(TSK_FS_FILE_WALK_FLAG_SLACK | TSK_FS_FILE_WALK_FLAG_NOSPARSE),
                     copyBlock, &copy);
    tsk_error_reset();
  }
  tsk_fs_file_close(source);
}

bool probeImageFileSystem(const QString &imagePath, ImageFileSystemInfo *info)
{
  return probeFileSystemAt(imagePath, 0, info);
}

// A type the library has no name for gives an empty string.
QString fileSystemTypeName(quint32 type)
{
  const char *name = tsk_fs_type_toname(static_cast<TSK_FS_TYPE_ENUM>(type));
  return name != nullptr ? QString::fromLatin1(name) : QString();
}

// True means that the image could be opened, not that a file system was found: without one, `info`
// receives a default ImageFileSystemInfo. When the image cannot be opened, `info` is left as it
// was.
bool probeFileSystemAt(const QString &imagePath, quint64 offset, ImageFileSystemInfo *info, quint64 length)
{
  const QByteArray path = QFile::encodeName(imagePath);
  // Opened as the engines open it: a header in front of the disk is skipped,
  // and a boot sector the disk cannot read is zeros beside the sectors that
  // can, so its backup is still found.
  TSK_IMG_INFO *img = tsk_img_open_disk(path.constData(), 0, nullptr);
  if (img == nullptr) {
    tsk_error_reset();
    return false;
  }
  ImageFileSystemInfo found;
  uint32_t repairs = 0;
  TSK_FS_INFO *fs = offset < static_cast<quint64>(INT64_MAX) && length < static_cast<quint64>(INT64_MAX)
                        ? rdk::tsk_fs_open_img(img, static_cast<TSK_OFF_T>(offset), TSK_FS_TYPE_DETECT, &repairs,
                                               static_cast<TSK_OFF_T>(length))
                        : nullptr;
  if (fs != nullptr) {
    // Copied out now, because `fs` is gone once it is closed, and it has to be closed before the
    // image it reads from.
    found.type = fs->ftype;
    found.blockSize = fs->block_size;
    found.blockCount = fs->block_count;
    rdk::fs_close(fs);
  }
  tsk_error_reset();
  tsk_img_close(img);
  if (info != nullptr)
    *info = found;
  return true;
}
