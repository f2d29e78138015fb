// The files that keep a scan's result and the small lists beside it, in the
// application folder. Every number is little-endian; texts are 8-bit local
// text, zero-padded in fixed fields and cut to leave room for the zero.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

#include "engine/found_file_record_layout.h"
#include "engine/vfs_tree.h"

class FoundFileRegistry;
class QFileInfo;
class QIODevice;
class Volume;
struct arch_ops;
struct part_list_node;

extern const char kFilesSessionFile[];      // "dqdr_fdr.pro"
extern const char kPhotosSessionFile[];     // "dqdr_pdr.pro"
extern const char kPartitionSessionFile[];  // "dqdr_partsdr.pro"
extern const char kLostPartitionListFile[]; // "dqdr_partslist.pro"
extern const char kImageListFile[];         // "dqdr_imagelist.pro"

enum {
  kVolumeDescriptorSize = 1230,
  kSessionHeaderSize = 1232,  // "!", the descriptor, "!"
  kSessionPathLimit = 4096,   // longest stored path, its zero included
  kImageListRecordSize = 290,
};

// The scanned volume as a session file names it.
struct VolumeDescriptor {
  quint32 scanKind = 0;    // the wizard mode: 0 files, 2 photos, 3 partition
  quint32 volumeKind = 0;  // 1 partition, 2 disk, 3 image
  quint8 deepScan = 0;
  QString diskDevicePath;  // the volume's disk: itself, or a partition's parent
  QString diskName;
  quint64 diskSize = 0;
  quint64 diskSectorSize = 0;
  quint16 diskBus = 0;
  quint16 diskPartitionCount = 0;
  quint16 one = 0;
  QString rootText;  // a partition's root text, an image's path, "none" for a disk
  quint8 bootable = 0;
  QString volumeName;
  quint64 volumeSize = 0;
  quint64 availableBytes = 0;
  quint16 sectorSize = 0;
  quint16 order = 0;
  quint16 fsCode = 0;  // 0xFFFF for a disk
  ScanSummary totals;
};

VolumeDescriptor describeVolume(const Volume *volume, const ScanSummary &totals, int scanKind, quint8 deepScan);
QByteArray encodeVolumeDescriptor(const VolumeDescriptor &descriptor);
VolumeDescriptor decodeVolumeDescriptor(const QByteArray &block);

// Writes "!", the descriptor block and "!" at the device's position; with
// `placeholder` the block is all zero (a scan that never ends leaves that).
bool writeVolumeDescriptor(const Volume *volume, QIODevice *device, const ScanSummary &totals, int scanKind,
                           quint8 deepScan, bool placeholder);
// True with the block when the file starts with a whole header marked "!"
// at both ends; otherwise false and a zeroed block.
bool readVolumeDescriptor(const QString &path, QByteArray *block);
bool readVolumeDescriptor(const QString &path, VolumeDescriptor *descriptor);

// Appends one found file (its folder's full path and name, its fields and its
// runs) at the device's position. Without a device nothing is written.
bool writeFoundFileRecord(const VFSFileNode *file, QIODevice *device);
// The same, for a writer that already holds the file's full path (its
// folder's full path and its name).
bool writeFoundFileRecord(const VFSFileNode *file, const QString &filePath, QIODevice *device);

// Called for every file read back: its full path, its engine slot, its folder.
using SessionFolderCallback = std::function<void(const QString &path, quint8 engineSlot, VFSDirNode *folder)>;

// What a load could read back of a saved result.
struct SavedResultLoad {
  quint64 filesRead = 0;   // records read whole into the tree
  quint64 filesSaved = 0;  // the files its header counts
  // A record was cut or impossible, or fewer files came back than the
  // header counts: the tree holds only part of what was found.
  bool damaged = false;
};

// Rebuilds a saved tree below `root` and registers every file in `registry`.
// A cut file ends the load with what was read whole before it; a record whose
// fields no writer gives is left out. False only when the file cannot be
// opened. `outcome`, when given, says how much came back.
bool loadScanResults(const QString &sessionPath, VFSDirNode *root, FoundFileRegistry &registry,
                     const SessionFolderCallback &folderAdded, SavedResultLoad *outcome = nullptr);

// The first sub-folder of that name, or a new one appended (which marks the
// parent filled).
VFSDirNode *findOrAppendFolder(VFSDirNode *parent, const QString &name);

// The partitions a lost-partition search found, in the application folder.
bool writeLostPartitionList(const part_list_node *list);
// Adds every stored record, as a record of `arch`, to the list in its sorted place.
part_list_node *readLostPartitionList(part_list_node *list, const arch_ops *arch);

struct ImageListRecord {
  QString rootText;  // of the source volume
  QString imagePath;
  quint64 imageSize = 0;
  quint16 fsCode = 0;
  quint64 modificationTime = 0;  // seconds since 1970, low 32 bits
};

QByteArray encodeImageListRecord(const ImageListRecord &record);
ImageListRecord decodeImageListRecord(const QByteArray &bytes);
// Appends the record of a new image made from `source` to the open list.
bool appendImageListRecord(const Volume *source, const QFileInfo &image, QIODevice *list);
// The record of the image file `image` (opened as the volume `imageVolume`):
// the first one whose time and size are the file's. Null when none matches.
std::unique_ptr<ImageListRecord> findImageListRecord(const Volume *imageVolume, const QFileInfo &image);
