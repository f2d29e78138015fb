// The engine that works on raw sectors: it carves files by signature out of
// a disk, a partition or an image, and reads carved files back from their
// byte runs. The engine owns its carving run: two engines carve at once
// without meeting.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "carve/carve_pass.h"
#include "carve/carve_run.h"
#include "carve/file_recovery.h"
#include "carve/search_space.h"
#include "carve/used_space.h"
#include "engine/recovered_file_output.h"
#include "engine/recovery_engine.h"
#include "engine/recovery_engine_roles.h"

struct arch_ops;
struct disk_desc;
struct dir_context;
struct disk_list_node;
struct file_entry;
class RecoveredFile;
class RecoveredFileOutput;
class RecoveryEngineWin32TSK3;
struct part_desc;
struct part_list_node;

// What the engine needs to know of its volume to open it.
struct CarverVolumeSource {
  int kind = 0;          // VolumeKind: 1 partition, 2 disk, 3 image
  QString openPath;      // the disk of a partition, the image file, or the disk itself
  QString devicePath;    // the volume's own device path
  QString rootText;      // a partition's root text ("No Letter" without a mount)
  int order = 0;         // a partition's order on its disk
  bool valid = false;
};

class RecoveryEngineWin32Carver : public RecoveryEngine,
                                  public ImageCreator,
                                  public LostPartitionSearch,
                                  public DirectoryReader,
                                  public UnclaimedSpaceCarving {
  Q_OBJECT

public:
  RecoveryEngineWin32Carver(Volume *volume, int slot);
  ~RecoveryEngineWin32Carver() override;

  ScanSummary startScan(VFSDirNode *target) override;
  bool recoverFile(VFSFileNode *file, const QString &relativePath) override;
  SmallFileRead readSmallFile(VFSFileNode *file, QByteArray *bytes, bool *unreadable) override;
  void readFileHead(VFSFileNode *file, QByteArray *head, quint64 maximumLength) override;
  bool openVolume() override;
  void prepareScan() override;
  bool reopenVolume() override;
  bool closeVolume() override;
  void endRecovery() override;
  bool createImage(const QString &imagePath) override;
  part_list_node *searchLostPartitions() override;
  void setPartition(part_desc *partition) override;
  ScanSummary listDirectory(VFSDirNode *folder) override;
  void carveUnclaimedToo(const ClaimedRanges &claimed) override;

  // The medium the engine opened; null before or when it could not be opened.
  disk_desc *disk() const { return disk_; }
  part_desc *partition() const { return partition_; }
  uint32_t blockSize() const { return blockSize_; }
  bool blockSizeGiven() const { return blockSizeGiven_; }
  bool fewHeaders() const { return fewHeaders_; }
  const search_space *searchSpace() const { return &searchSpace_; }
  quint64 filesFound() const { return filesFound_; }
  quint64 bytesFound() const { return bytesFound_; }
  const carve_run *carvingRun() const { return &run_; }
  // Tests carve a format of their own in the place of one of the catalogue's.
  void substituteFormat(const format_descriptor *replaced, const format_descriptor *substitute)
  {
    replacedFormat_ = replaced;
    substituteFormat_ = substitute;
  }

  // Filled by the carved-file callback with the runs of the file being finished.
  QVector<VFSExtent> *carvedRunsOfOpenFile() { return &carvedRuns_; }

  // The callbacks handed to the carving core.
  static int cancelCheck(void *engine);
  static int searchProgress(double fraction, void *progress);

private:
  // What to open for the volume: the only place that reads the Volume.
  CarverVolumeSource describeVolume() const;
  bool openPartitionTable(const CarverVolumeSource &source);
  // Carves the whole disk as one partition, inserted into the list read.
  void useWholeDisk();
  void releaseVolume();
  format_list_kind chooseFormatList() const;
  void capSearchSpace(uint64_t limit);
  // Answers 1 when it stopped on its time budget or a cancel, so that its
  // marks depend on when it ran; else 0.
  int findOffsetScan(uint32_t blockSize, unsigned int *headerCount);
  int runPasses(VFSDirNode *root);
  void settleBlockSize();
  int carvePass(VFSDirNode *root, uint64_t *resumeSector, uint32_t *fileCount, int status, int paranoid);
  carve_pass_hooks passHooks();
  static int fileFinished(void *engine, file_recovery *record);
  static void passProgress(void *engine, uint64_t furthest);
  void addCarvedFile(VFSDirNode *root, const file_recovery *record);
  quint8 readablePercent();
  // The folder of one kind that takes the pass's files, kept from file to
  // file so that a found file costs no search of the root's folders and no
  // building of its folder's path.
  struct KindFolder {
    QByteArray extension;
    QString kind;
    VFSDirNode *folder = nullptr;  // while it has room
    QString path;                  // its full path
  };
  KindFolder &kindFolderOf(const char *extension);
  // `windowFailures` hears the failed reads of sectors read ahead, which
  // need not be the file's.
  bool copyRuns(const VFSFileNode *file, QIODevice *output, QByteArray *into, quint64 *windowFailures);
  // Copies `length` bytes at `position` of the medium to `out`, from the
  // window when it holds them.
  void readThroughWindow(char *out, quint64 length, quint64 position, quint64 *windowFailures);

  bool usable_ = false;
  // Why the scan prepared last cannot run; empty when it can.
  QString scanFailure_;
  int openFlags_ = 0;
  disk_list_node *diskList_ = nullptr;
  disk_desc *disk_ = nullptr;
  part_list_node *partitionList_ = nullptr;
  part_desc *partition_ = nullptr;
  bool partitionFromCaller_ = false;  // set by setPartition: not ours to free
  const arch_ops *tableOps_ = nullptr;
  bool freeSpaceOnly_ = false;
  quint64 filesFound_ = 0;
  quint64 bytesFound_ = 0;
  uint32_t blockSize_ = 0;
  // The pass under way: where its files go and its progress clock.
  VFSDirNode *passRoot_ = nullptr;
  time_t passStarted_ = 0;
  time_t lastReport_ = 0;
  uint64_t passSpaceEnd_ = 0;
  carve_run run_;
  const format_descriptor *replacedFormat_ = nullptr;
  const format_descriptor *substituteFormat_ = nullptr;
  search_space searchSpace_;
  bool blockSizeGiven_ = false;
  bool fastScanLimited_ = false;  // the fast scan's cap cut the search space
  bool fewHeaders_ = false;
  // The clusters of the file system at the partition's start, which no
  // carving block may span; size 0: none is known.
  cluster_grid clusters_ = {0, 0};
  // The cluster size of the file system whose used space was removed; 0: none.
  uint32_t clusterSize_ = 0;
  quint8 listKind_ = 1;
  // The byte runs of the file being finished, built by the carved-file callback.
  QVector<VFSExtent> carvedRuns_;
  // One per extension the pass under way found.
  std::vector<KindFolder> kindFolders_;

  // Files of a FAT or NTFS partition, through its directory reader.
  void openDirReader();
  void closeDirReader();
  static int listedEntry(dir_context *context, const file_entry *entry, void *user);
  static int copyProgress(uint64_t done, uint64_t total, void *user);
  VFSDirNode *listedFolder(VFSDirNode *top, const char *directory);
  void addListedFile(VFSDirNode *top, dir_context *context, const file_entry *entry, ScanSummary *summary);
  // `unreadable` hears whether the reader wrote zeros for bytes of the file
  // the disk could not read.
  bool copyListedFile(const VFSFileNode *file, RecoveredFile *output, bool *unreadable);
  bool recoverListedFile(const VFSFileNode *file, RecoveredFileOutput *output, bool *unreadable);
  void readListedHead(VFSFileNode *file, QByteArray *head, quint64 length);
  bool listedBySleuthKit() const;
  bool recoverThroughSleuthKit(VFSFileNode *file, const QString &relativePath);
  // Open while a FAT or NTFS partition is attached.
  dir_context *dirReader_ = nullptr;
  // A found partition of a kind no directory reader lists is listed, and
  // its listed files read, by a listing engine over the same disk at the
  // partition's offset, made when first needed.
  RecoveryEngineWin32TSK3 *sleuthKitListing();
  std::unique_ptr<RecoveryEngineWin32TSK3> listingEngine_;
  // The folder that orphaned files of the listing go to now.
  QString orphanFolder_;
  RecoveredFileNames outputNames_;
  // The medium read ahead of the small carved files being recovered, which
  // mostly lie one after the other: one read serves many of them. Used only
  // while the medium has shown no unreadable sector, so a failing one is
  // read exactly as each file needs it.
  QByteArray window_;
  quint64 windowAt_ = 0;
  quint64 windowLength_ = 0;  // 0: the window holds nothing
  bool windowOff_ = false;
};
