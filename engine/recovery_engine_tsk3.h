// The engine that lists a FAT, NTFS or other file system through The Sleuth
// Kit into the "File System" folder, and reads listed files back by their
// metadata address for recovery, preview and thumbnails.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>

#include <tsk/libtsk.h>

#include "engine/recovered_file_output.h"
#include "engine/recovery_engine.h"
#include "engine/recovery_engine_roles.h"
#include "engine/tsk_mft_scan.h"

// What probeImageFileSystem learns of an image the user opens.
struct ImageFileSystemInfo {
  quint32 type = TSK_FS_TYPE_RAW;  // a TSK_FS_TYPE_ENUM value; raw when none was recognised
  quint32 blockSize = 0;
  quint64 blockCount = 0;
};

// Opens the image with the engine's own opens. False when the image cannot be
// opened at all; an image without a file system the opens know is raw.
bool probeImageFileSystem(const QString &imagePath, ImageFileSystemInfo *info);
// The same for the file system that starts `offset` bytes into a device or
// image file: a partition of a disk or of a whole-disk image, `length` bytes
// long (0: to the end of the file).
bool probeFileSystemAt(const QString &path, quint64 offset, ImageFileSystemInfo *info, quint64 length = 0);
// The name The Sleuth Kit gives a file-system type ("fat32", "ntfs", ...).
QString fileSystemTypeName(quint32 type);

class RecoveryEngineWin32TSK3 : public RecoveryEngine, public ListingClaims {
  Q_OBJECT

public:
  RecoveryEngineWin32TSK3(Volume *volume, int slot);
  ~RecoveryEngineWin32TSK3() override;

  ScanSummary startScan(VFSDirNode *target) override;
  bool recoverFile(VFSFileNode *file, const QString &relativePath) override;
  void readFileHead(VFSFileNode *file, QByteArray *head, quint64 maximumLength) override;
  bool openVolume() override;
  void prepareScan() override;
  bool reopenVolume() override;
  bool closeVolume() override;
  bool claimsAfterUnreadFolders(ClaimedRanges *claimed) const override;

  bool usable() const { return usable_; }
  // The walk flags openVolume chose (TSK_FS_DIR_WALK_FLAG_ENUM bits).
  quint32 walkFlags() const { return walkFlags_; }
  // Share of the file's blocks that are still free on the volume, 0..100.
  int recoverablePercent(TSK_FS_FILE *file) const;
  // What the tolerant open of the volume had to overlook (rdk::FS_SANITY_*
  // bits); cleared by each open.
  uint32_t sanityFlags() const { return sanity_; }
  // Not reached from the window: the percent of the file at `path` of the
  // open volume, -1 when it can't be opened; and a mark that the volume
  // failed its integrity check.
  int recoverablePercentOfPath(const QString &path) const;
  void markIntegrityFailed();

  static const char kIntegrityWarning[];

private:
  friend class TSK3VFSTreeBuilder;
  struct WalkState;

  ScanSummary listFolder(VFSDirNode *folder);
  ScanSummary buildFileTree(VFSDirNode *folder, const QString &folderPath);
  bool listMft(WalkState &walk);
  bool walkDirectories(WalkState &walk);
  // Percent, start offset, record, registry and signals of one listed file;
  // false when the file is not worth listing.
  bool addFile(WalkState &walk, TSK_FS_FILE *file, VFSDirNode *folder, bool unallocated);
  void claimRuns(const TSK_FS_ATTR *attr);
  // Whether the data of the file or folder at `addr` lies in part on
  // sectors that could not be read.
  bool holdsUnreadableSectors(TSK_INUM_T addr);
  VFSDirNode *mftFolder(WalkState &walk, const char *path);
  VFSDirNode *orphanFolder(WalkState &walk);
  VFSDirNode *withRoom(WalkState &walk, VFSDirNode *folder);
  void reportMftProgress(WalkState &walk, TSK_INUM_T addr);
  void reportElapsed(WalkState &walk);
  void closeParentCache();
  void closeHandles();
  bool cancelNow();

  // The walks' reads of the volume, inside the engine's read gate.
  static void walkBusy(void *walk, bool busy);
  static TSK_WALK_RET_ENUM directoryAction(TSK_FS_FILE *file, const char *path, void *context);
  static TSK_WALK_RET_ENUM mftAction(TSK_FS_FILE *file, const char *path, void *context);
  static TSK_FS_FILE *parentCache(void *context, rdk::ntfs_parent_cache_request request, TSK_INUM_T addr,
                                  TSK_FS_FILE *file);

  bool usable_;
  quint32 minimumPercent_ = 50;
  quint32 walkFlags_ = 0;
  uint32_t sanity_ = 0;
  TSK_IMG_INFO *img_ = nullptr;
  TSK_FS_INFO *fs_ = nullptr;
  QString orphanFolderName_;
  QHash<TSK_INUM_T, TSK_FS_FILE *> parentCache_;
  quint64 filesRecovered_ = 0;
  quint64 bytesRecovered_ = 0;
  RecoveredFileNames outputNames_;
  // Where the live files of the last listing lie, and whether it could not
  // read part of its folders.
  ClaimedRanges claimed_;
  bool foldersUnread_ = false;
};
