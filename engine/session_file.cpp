/*
 * Encodes and decodes the files that keep results between runs: the session file of a scan, the
 * list of lost partitions and the list of created images. A session file is a descriptor block
 * between two "!" marks, then one record per found file up to the end. The header is first written
 * as a placeholder and later overwritten, so its size must not vary. Writers append to a device
 * the caller holds, while loadScanResults opens the file itself and rebuilds the tree and the
 * registry. Numbers encoded here are little-endian, and texts are in the local 8-bit encoding.
 */
#include "engine/session_file.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QStringList>
#include <QVector>
#include <QtEndian>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/alloc.h"
#include "disk/io/lists.h"
#include "disk/tables/part_desc.h"
#include "disk/tables/partition.h"
#include "engine/app_folder.h"
#include "engine/found_file_registry.h"
#include "engine/recovery_engine_table.h"
#include "engine/volume.h"

const char kFilesSessionFile[] = "dqdr_fdr.pro";
const char kPhotosSessionFile[] = "dqdr_pdr.pro";
const char kPartitionSessionFile[] = "dqdr_partsdr.pro";
const char kLostPartitionListFile[] = "dqdr_partslist.pro";
const char kImageListFile[] = "dqdr_imagelist.pro";

namespace {

// Fills the text fields that a volume has no value for, such as the disk path of an image without
// a parent disk.
const char kNone[] = "none";

// Offsets within the descriptor block.
enum {
  // The fields are packed without padding, each offset being the one before plus that field's
  // size: 9 + 512 = 521 for the disk name, 521 + 128 = 649 for the disk size. Moving or resizing
  // one shifts those behind it and makes existing session files unreadable.
  kScanKindAt = 0,
  kVolumeKindAt = 4,
  kDeepAt = 8,
  kDiskPathAt = 9,
  kDiskPathSize = 512,
  kDiskNameAt = 521,
  kDiskNameSize = 128,
  kDiskSizeAt = 649,
  kDiskSectorAt = 657,
  kDiskBusAt = 665,
  kDiskCountAt = 667,
  kOneAt = 669,
  kRootAt = 671,
  kRootSize = 256,
  kBootableAt = 927,
  kNameAt = 928,
  kNameSize = 256,
  kSizeAt = 1184,
  kAvailableAt = 1192,
  kSectorAt = 1200,
  kOrderAt = 1202,
  kFsCodeAt = 1204,
  // Three 64-bit counts start here, for files, folders and bytes, so the block must reach at least
  // 1206 + 24 = 1230.
  kTotalsAt = 1206,
};

// Bits beside the constant 1 of the descriptor's marker word: how the scan
// whose totals it holds ended.
enum : quint16 {
  // These sit above the low byte, which holds the constant, so the two can be taken apart again
  // when decoding.
  kEndedStopped = 0x100,
  kEndedFastScanLimited = 0x200,
  kEndedFolderEntriesUnreadable = 0x400,
};

// Offsets within an image-list record.
enum {
  kImageRootAt = 0,
  kImageRootSize = 16,
  kImagePathAt = 16,
  kImagePathSize = 256,
  kImageSizeAt = 272,
  kImageFsAt = 280,
  // Stored in 64 bits, so a record needs at least 282 + 8 = 290 bytes.
  kImageTimeAt = 282,
};

// The caller must have sized the array so that the value fits at the offset; nothing here checks
// it. The value is stored bytewise, so an odd offset such as 649 is fine for a 64-bit number.
template <typename T>
void put(QByteArray &bytes, int offset, T value)
{
  qToLittleEndian<T>(value, bytes.data() + offset);
}

// Like put, this does not check the length, so the decoders test the block's size before they call
// it.
template <typename T>
T get(const QByteArray &bytes, int offset)
{
  return qFromLittleEndian<T>(bytes.constData() + offset);
}

// The local 8-bit form of `text`, cut to at most `limit` bytes without
// splitting a character. A NUL would end the text early for a reader, so it
// becomes "_".
QByteArray localBytes(const QString &text, int limit)
{
  QByteArray bytes = text.toLocal8Bit();
  bytes.replace('\0', '_');
  if (bytes.size() > limit) {
    int cut = limit;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to where that
    // character starts. With a limit of 3, "abé" is 61 62 C3 A9: the cut at A9 moves back to C3,
    // and "ab" remains.
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
      cut--;
    bytes.truncate(cut);
  }
  return bytes;
}

// A fixed field always keeps a terminating zero.
void putText(QByteArray &block, int offset, int size, const QString &text)
{
  // The terminating zero is not written here. It comes from the block, which the encoders create
  // filled with zeros, and from leaving the last byte of the field free.
  const QByteArray bytes = localBytes(text, size - 1);
  memcpy(block.data() + offset, bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString getText(const QByteArray &block, int offset, int size)
{
  const char *start = block.constData() + offset;
  // The length is bounded by the field, so a damaged block without a zero does not make the read
  // run into the next field.
  return QString::fromLocal8Bit(start, static_cast<int>(qstrnlen(start, static_cast<uint>(size))));
}

// Limits a time to what 32 bits hold: an invalid time or one before 1970 becomes 0, and one beyond
// 4294967295 becomes that maximum. Image records are written and looked up through this same
// function, so limited times still compare equal.
quint32 secondsSince1970(const QDateTime &time)
{
  if (!time.isValid())
    return 0;
  const qint64 seconds = time.toSecsSinceEpoch();
  if (seconds < 0)
    return 0;
  return seconds > std::numeric_limits<quint32>::max() ? std::numeric_limits<quint32>::max()
                                                       : static_cast<quint32>(seconds);
}

}  // namespace

// Needs a volume that is not null; writeVolumeDescriptor tests for that before calling.
VolumeDescriptor describeVolume(const Volume *volume, const ScanSummary &totals, int scanKind, quint8 deepScan)
{
  VolumeDescriptor d;
  d.scanKind = static_cast<quint32>(scanKind);
  d.volumeKind = static_cast<quint32>(volume->kind());
  d.deepScan = deepScan;
  // A disk describes itself, and another volume describes its parent. The cast below relies on a
  // parent disk being a DiskVolume.
  const Volume *disk = volume->kind() == VolumeDisk ? volume : volume->parentDisk();
  if (disk != nullptr) {
    const DiskVolume *diskVolume = static_cast<const DiskVolume *>(disk);
    d.diskDevicePath = disk->devicePath();
    d.diskName = disk->name();
    d.diskSize = disk->size();
    d.diskSectorSize = disk->sectorSize();
    d.diskBus = diskVolume->busValue();
    d.diskPartitionCount = static_cast<quint16>(disk->partitionCount());
  } else {
    d.diskDevicePath = QLatin1String(kNone);
    d.diskName = QLatin1String(kNone);
  }
  // This value has to fit in the low byte of the marker word, because the encoder puts the end
  // flags above it.
  d.one = 1;
  switch (volume->kind()) {
  case VolumePartition:
    d.rootText = volume->rootPath();
    d.bootable = volume->bootable();
    d.volumeName = volume->name();
    d.fsCode = volume->fsCode();
    break;
  case VolumeImage:
    d.rootText = volume->imagePath();
    d.volumeName = volume->name();
    d.fsCode = volume->fsCode();
    break;
  case VolumeDisk:
    d.rootText = QLatin1String(kNone);
    d.volumeName = QLatin1String(kNone);
    d.fsCode = 0xFFFF;
    break;
  }
  d.volumeSize = volume->size();
  d.availableBytes = volume->availableBytes();
  d.sectorSize = static_cast<quint16>(volume->sectorSize());
  d.order = static_cast<quint16>(volume->order());
  d.totals = totals;
  return d;
}

QByteArray encodeVolumeDescriptor(const VolumeDescriptor &d)
{
  // The zero fill is needed by putText and gives unused text bytes a fixed value.
  QByteArray block(kVolumeDescriptorSize, '\0');
  put<quint32>(block, kScanKindAt, d.scanKind);
  put<quint32>(block, kVolumeKindAt, d.volumeKind);
  put<quint8>(block, kDeepAt, d.deepScan);
  putText(block, kDiskPathAt, kDiskPathSize, d.diskDevicePath);
  putText(block, kDiskNameAt, kDiskNameSize, d.diskName);
  put<quint64>(block, kDiskSizeAt, d.diskSize);
  put<quint64>(block, kDiskSectorAt, d.diskSectorSize);
  put<quint16>(block, kDiskBusAt, d.diskBus);
  put<quint16>(block, kDiskCountAt, d.diskPartitionCount);
  // A stopped scan that was also limited by fast mode is stored as 1 | 0x100 | 0x200 = 0x301.
  put<quint16>(block, kOneAt,
               static_cast<quint16>(d.one | (d.totals.stopped ? kEndedStopped : 0) |
                                    (d.totals.fastScanLimited ? kEndedFastScanLimited : 0) |
                                    (d.totals.folderEntriesUnreadable ? kEndedFolderEntriesUnreadable : 0)));
  putText(block, kRootAt, kRootSize, d.rootText);
  put<quint8>(block, kBootableAt, d.bootable);
  putText(block, kNameAt, kNameSize, d.volumeName);
  put<quint64>(block, kSizeAt, d.volumeSize);
  put<quint64>(block, kAvailableAt, d.availableBytes);
  put<quint16>(block, kSectorAt, d.sectorSize);
  put<quint16>(block, kOrderAt, d.order);
  put<quint16>(block, kFsCodeAt, d.fsCode);
  put<quint64>(block, kTotalsAt, d.totals.filesFound);
  put<quint64>(block, kTotalsAt + 8, d.totals.foldersFound);
  put<quint64>(block, kTotalsAt + 16, d.totals.totalBytes);
  return block;
}

VolumeDescriptor decodeVolumeDescriptor(const QByteArray &block)
{
  VolumeDescriptor d;
  // A short block gives a default descriptor, as the reads below would otherwise go past its end.
  if (block.size() < kVolumeDescriptorSize)
    return d;
  d.scanKind = get<quint32>(block, kScanKindAt);
  d.volumeKind = get<quint32>(block, kVolumeKindAt);
  d.deepScan = get<quint8>(block, kDeepAt);
  d.diskDevicePath = getText(block, kDiskPathAt, kDiskPathSize);
  d.diskName = getText(block, kDiskNameAt, kDiskNameSize);
  d.diskSize = get<quint64>(block, kDiskSizeAt);
  d.diskSectorSize = get<quint64>(block, kDiskSectorAt);
  d.diskBus = get<quint16>(block, kDiskBusAt);
  d.diskPartitionCount = get<quint16>(block, kDiskCountAt);
  const quint16 marker = get<quint16>(block, kOneAt);
  // Only the low byte is the constant: 0x301 gives 1 here, and the flag tests below find stopped
  // and fastScanLimited set.
  d.one = marker & 0xFF;
  d.totals.stopped = (marker & kEndedStopped) != 0;
  d.totals.fastScanLimited = (marker & kEndedFastScanLimited) != 0;
  d.totals.folderEntriesUnreadable = (marker & kEndedFolderEntriesUnreadable) != 0;
  d.rootText = getText(block, kRootAt, kRootSize);
  d.bootable = get<quint8>(block, kBootableAt);
  d.volumeName = getText(block, kNameAt, kNameSize);
  d.volumeSize = get<quint64>(block, kSizeAt);
  d.availableBytes = get<quint64>(block, kAvailableAt);
  d.sectorSize = get<quint16>(block, kSectorAt);
  d.order = get<quint16>(block, kOrderAt);
  d.fsCode = get<quint16>(block, kFsCodeAt);
  d.totals.filesFound = get<quint64>(block, kTotalsAt);
  d.totals.foldersFound = get<quint64>(block, kTotalsAt + 8);
  d.totals.totalBytes = get<quint64>(block, kTotalsAt + 16);
  return d;
}

// Writes at the device's current position, so a caller that replaces a placeholder has to seek to
// the start first. The answer is false when fewer bytes were written than the header has.
bool writeVolumeDescriptor(const Volume *volume, QIODevice *device, const ScanSummary &totals, int scanKind,
                           quint8 deepScan, bool placeholder)
{
  if (device == nullptr)
    return false;
  QByteArray header(1, '!');
  // A null volume is treated like a placeholder. Both give zeros of the full block size, so the
  // header is equally long in each case and the records can start at a fixed place.
  header += placeholder || volume == nullptr ? QByteArray(kVolumeDescriptorSize, '\0')
                                             : encodeVolumeDescriptor(describeVolume(volume, totals, scanKind, deepScan));
  header += '!';
  return device->write(header) == header.size();
}

bool readVolumeDescriptor(const QString &path, QByteArray *block)
{
  QFile file(path);
  QByteArray header;
  if (file.open(QIODevice::ReadOnly))
    header = file.read(kSessionHeaderSize);
  // A file that could not be opened leaves the header empty and fails the size test, which also
  // protects the two index reads after it. The caller's block is filled with zeros on failure, so
  // no earlier content stays in it.
  if (header.size() != kSessionHeaderSize || header[0] != '!' || header[kSessionHeaderSize - 1] != '!') {
    *block = QByteArray(kVolumeDescriptorSize, '\0');
    return false;
  }
  *block = header.mid(1, kVolumeDescriptorSize);
  return true;
}

bool readVolumeDescriptor(const QString &path, VolumeDescriptor *descriptor)
{
  QByteArray block;
  // On failure the descriptor is reset to its defaults, so callers need not clear it themselves.
  const bool valid = readVolumeDescriptor(path, &block);
  *descriptor = valid ? decodeVolumeDescriptor(block) : VolumeDescriptor();
  return valid;
}

bool writeFoundFileRecord(const VFSFileNode *file, QIODevice *device)
{
  if (device == nullptr || file == nullptr)
    return false;
  // No separator is added between folder and name, so the folder's fullPath has to end with one.
  return writeFoundFileRecord(file, (file->parent != nullptr ? file->parent->fullPath() : QString()) + file->name,
                              device);
}

// A record is the path, then the fixed part, whose first byte is also the path's terminating zero,
// then a pair of numbers for each run. The k offsets of the fixed part count from that zero.
bool writeFoundFileRecord(const VFSFileNode *file, const QString &filePath, QIODevice *device)
{
  if (device == nullptr || file == nullptr)
    return false;
  // Cut to the longest path that readPath accepts; a longer one would end the reload at this
  // record.
  QByteArray record = localBytes(filePath, kSessionPathLimit - 1);
  const int fixedAt = record.size();
  quint64 values = 0;
  for (const VFSFileRun *run = file->firstRun(); run != nullptr; run = run->next)
    values += 2;
  record.resize(fixedAt + kFoundFileFixedSize + static_cast<int>(values * 8));
  // QByteArray::resize leaves the new bytes uninitialised. The zeros provide the path's terminator
  // and the zero field that plausibleRecord tests.
  memset(record.data() + fixedAt, 0, static_cast<size_t>(record.size() - fixedAt));
  put<quint8>(record, fixedAt + kFoundFilePercent, file->recoverablePercent);
  put<quint8>(record, fixedAt + kFoundFileDeleted, file->deleted);
  put<quint32>(record, fixedAt + kFoundFileTime, secondsSince1970(file->modificationTime));
  put<quint8>(record, fixedAt + kFoundFileEngineSlot, file->engineSlot);
  put<quint8>(record, fixedAt + kFoundFileReaderFlag, file->readerFlag);
  put<quint64>(record, fixedAt + kFoundFileStart, file->startOffset);
  put<quint64>(record, fixedAt + kFoundFileSize, file->size);
  put<quint64>(record, fixedAt + kFoundFileMetadata, file->metadataAddress);
  put<quint64>(record, fixedAt + kFoundFileValueCount, values);
  int at = fixedAt + kFoundFileFixedSize;
  for (const VFSFileRun *run = file->firstRun(); run != nullptr; run = run->next, at += kFoundFileRunSize) {
    put<quint64>(record, at + kFoundFileRunFirstByte, run->firstByte);
    put<quint64>(record, at + kFoundFileRunLastByte, run->lastByte);
  }
  // The record goes out in one write, and a short write is reported as failure.
  return device->write(record) == record.size();
}

// Compares names exactly and returns the first match, so records of the same folder share one
// node. The search is linear, which is why loadScanResults remembers the folders it has already
// resolved.
VFSDirNode *findOrAppendFolder(VFSDirNode *parent, const QString &name)
{
  for (int i = 0; i < parent->folderCount(); i++)
    if (parent->folderAt(i)->name == name)
      return parent->folderAt(i);
  VFSDirNode *folder = parent->appendFolder(name);
  parent->filled = 1;
  return folder;
}

namespace {

// Reads a path up to its terminating zero; false at the end of the file, on
// a path with no zero before it, or on one longer than any writer stores.
bool readPath(QFile &file, QByteArray *path)
{
  path->clear();
  char c = 0;
  while (file.getChar(&c)) {
    // The zero is tested before the length, so a path of exactly kSessionPathLimit - 1 bytes, the
    // longest a writer leaves, is still accepted.
    if (c == '\0')
      return true;
    if (path->size() >= kSessionPathLimit - 1)
      return false;
    path->append(c);
  }
  return false;
}

// The folders of a stored path below the root: the root's own text, then
// the folders, then the file name. A root text may itself hold "/".
QStringList folderNames(const QString &path, const VFSDirNode *root, QString *fileName)
{
  // With the root path "sdb1:/", the stored path "sdb1:/Raw Files/a.jpg" loses its first 6
  // characters and gives the folder "Raw Files" and the file name "a.jpg".
  const QString rootPath = root->fullPath();
  QStringList parts;
  if (path.startsWith(rootPath)) {
    parts = path.mid(rootPath.size()).split(QLatin1Char('/'));
  } else {
    // The root's text has changed since the scan, so the first part is taken as the old one:
    // "sdc1:/docs/a.txt" splits into "sdc1:", "docs" and "a.txt", and "sdc1:" is dropped.
    parts = path.split(QLatin1Char('/'));
    parts.removeFirst();
  }
  *fileName = parts.isEmpty() ? QString() : parts.takeLast();
  // Doubled slashes leave empty parts, which would otherwise become folders without a name.
  parts.removeAll(QString());
  return parts;
}

// Whether a record's fields are ones a writer gives: random bytes over a
// record would otherwise come back as a file with an impossible percent,
// engine or runs.
bool plausibleRecord(const QByteArray &fixed, const QVector<VFSExtent> &runs)
{
  if (foundFileU8(fixed, kFoundFilePercent) > 100 || foundFileU8(fixed, kFoundFileDeleted) > 1 ||
      foundFileLe32(fixed, kFoundFileZero) != 0 || foundFileU8(fixed, kFoundFileEngineSlot) >= kRecoveryEngineSlots ||
      foundFileU8(fixed, kFoundFileReaderFlag) > 1)
    return false;
  for (const VFSExtent &run : runs)
    if (run.firstByte > run.lastByte)
      return false;
  return true;
}

}  // namespace

// False means only that the file could not be opened, and then outcome is left untouched. Damage
// inside the file still gives true: what could be read is in the tree, and outcome tells of the
// damage.
bool loadScanResults(const QString &sessionPath, VFSDirNode *root, FoundFileRegistry &registry,
                     const SessionFolderCallback &folderAdded, SavedResultLoad *outcome)
{
  QFile file(sessionPath);
  if (!file.open(QIODevice::ReadOnly))
    return false;
  SavedResultLoad load;
  const QByteArray header = file.read(kSessionHeaderSize);
  // Records behind a header with a wrong marker are still read: they may be
  // all that is left of what was found.
  if (header.size() == kSessionHeaderSize && header[0] == '!' && header[kSessionHeaderSize - 1] == '!')
    load.filesSaved = decodeVolumeDescriptor(header.mid(1, kVolumeDescriptorSize)).totals.filesFound;
  else
    load.damaged = true;
  QByteArray path;
  QHash<QString, VFSDirNode *> folders;
  // A file shorter than a header has no records to read; it was marked damaged above, and the loop
  // is not entered.
  while (header.size() == kSessionHeaderSize) {
    if (!readPath(file, &path)) {
      // Only the end of the file between two records is a clean end.
      load.damaged = load.damaged || !path.isEmpty() || !file.atEnd();
      break;
    }
    // The path's zero was read as its end; it heads the fixed part again, so
    // the fields lie at the offsets the writer put them at.
    const QByteArray fixed = QByteArray(1, '\0') + file.read(kFoundFileFixedSize - 1);
    const quint64 values = foundFileLe64(fixed, kFoundFileValueCount);
    const quint64 remaining = static_cast<quint64>(file.bytesAvailable());
    // Runs are pairs, so an odd count is damage. Dividing the remaining bytes instead of
    // multiplying the count avoids an overflow on a huge value and bounds the read below: with 40
    // bytes left, at most 5 values pass, and so at most 4 after the test for even.
    if (fixed.size() != kFoundFileFixedSize || values % 2 != 0 || values > remaining / 8) {
      load.damaged = true;
      break;
    }
    QVector<VFSExtent> runs;
    if (values != 0) {
      const QByteArray pairs = file.read(static_cast<qint64>(values * 8));
      // The file can still deliver less than it announced, for instance on a read error.
      if (static_cast<quint64>(pairs.size()) != values * 8) {
        load.damaged = true;
        break;
      }
      runs.reserve(static_cast<int>(values / 2));
      for (int at = 0; at < pairs.size(); at += kFoundFileRunSize)
        runs.append({foundFileLe64(pairs, at + kFoundFileRunFirstByte), foundFileLe64(pairs, at + kFoundFileRunLastByte), 1});
    }
    // The record's length was sound, so the next one starts behind it.
    if (!plausibleRecord(fixed, runs)) {
      load.damaged = true;
      continue;
    }

    QString name;
    const QStringList components = folderNames(QString::fromLocal8Bit(path), root, &name);
    // Records of one folder mostly follow each other; a large session would
    // otherwise search the same sibling lists once per file.
    const QString key = components.join(QLatin1Char('/'));
    // No component contains "/", so joined keys of different folders cannot collide. A file
    // directly below the root has the empty key, which is mapped to the root itself.
    VFSDirNode *folder = folders.value(key);
    if (folder == nullptr) {
      folder = root;
      for (const QString &component : components)
        folder = findOrAppendFolder(folder, component);
      folders.insert(key, folder);
    }

    VFSFileNode record(name, folder, foundFileU8(fixed, kFoundFilePercent),
                       timeFromEpoch(foundFileLe32(fixed, kFoundFileTime)), foundFileLe64(fixed, kFoundFileSize),
                       foundFileLe64(fixed, kFoundFileStart), foundFileU8(fixed, kFoundFileEngineSlot),
                       foundFileLe64(fixed, kFoundFileMetadata), runs.isEmpty() ? nullptr : &runs,
                       foundFileU8(fixed, kFoundFileReaderFlag));
    record.deleted = foundFileU8(fixed, kFoundFileDeleted);
    // The record has been moved from, so the node in the tree is used from here on. The registry
    // is given a pointer to that node, which means the tree has to outlive the registry's entries.
    VFSFileNode *stored = folder->appendFile(std::move(record));
    if (stored->readerFlag != 0)
      registry.insert(stored->startOffset, stored);
    else
      registry.replace(stored->startOffset, stored);
    // Called for each file that is read, not once for each new folder, and with the file's full
    // path.
    if (folderAdded)
      folderAdded(folder->fullPath() + name, stored->engineSlot, folder);
    folder->filled = 1;
    load.filesRead++;
  }
  // Catches a file cut off exactly between two records, which the loop takes for a clean end: 118
  // files read against 120 saved is damage. Reading more than the header promised is not, because
  // a header that was never completed holds zero.
  if (load.filesRead < load.filesSaved)
    load.damaged = true;
  if (outcome != nullptr)
    *outcome = load;
  return true;
}

// A null list still leaves an empty file, so the partitions of an earlier search do not come back
// on the next read. Writing stops at the first failure, and the entries before it stay in the
// file.
bool writeLostPartitionList(const part_list_node *list)
{
  const QString path = applicationFilePath(QLatin1String(kLostPartitionListFile));
  QFile::remove(path);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  bool written = true;
  for (const part_list_node *node = list; node != nullptr && written; node = node->next) {
    uint8_t stored[PART_DESC_STORED_SIZE];
    part_desc_to_stored(node->part, stored);
    written = file.write(reinterpret_cast<const char *>(stored), PART_DESC_STORED_SIZE) == PART_DESC_STORED_SIZE;
  }
  return written;
}

// Adds the stored partitions to the given list and returns its head. The caller has to go on with
// the returned pointer, since an insert can change the head. Without a file the list comes back as
// it was.
part_list_node *readLostPartitionList(part_list_node *list, const arch_ops *arch)
{
  QFile file(applicationFilePath(QLatin1String(kLostPartitionListFile)));
  if (!file.open(QIODevice::ReadOnly))
    return list;
  for (;;) {
    const QByteArray stored = file.read(PART_DESC_STORED_SIZE);
    // The end of the file and a cut-off last entry both end the reading; the entries before it are
    // kept.
    if (stored.size() != PART_DESC_STORED_SIZE)
      break;
    part_desc *part = part_desc_new(arch);
    if (part == nullptr)
      break;
    part_desc_from_stored(reinterpret_cast<const uint8_t *>(stored.constData()), part, arch);
    int present = 0;
    list = part_list_insert(list, part, 1, &present);
    // A partition that is already listed is not taken over by the list, so it is freed here;
    // otherwise the list keeps the pointer.
    if (present != 0)
      free(part);
  }
  return list;
}

QByteArray encodeImageListRecord(const ImageListRecord &record)
{
  QByteArray bytes(kImageListRecordSize, '\0');
  putText(bytes, kImageRootAt, kImageRootSize, record.rootText);
  putText(bytes, kImagePathAt, kImagePathSize, record.imagePath);
  put<quint64>(bytes, kImageSizeAt, record.imageSize);
  put<quint16>(bytes, kImageFsAt, record.fsCode);
  // Only the low 32 bits are kept, which loses nothing for values that come from secondsSince1970.
  put<quint64>(bytes, kImageTimeAt, record.modificationTime & 0xFFFFFFFFu);
  return bytes;
}

ImageListRecord decodeImageListRecord(const QByteArray &bytes)
{
  ImageListRecord record;
  if (bytes.size() < kImageListRecordSize)
    return record;
  record.rootText = getText(bytes, kImageRootAt, kImageRootSize);
  record.imagePath = getText(bytes, kImagePathAt, kImagePathSize);
  record.imageSize = get<quint64>(bytes, kImageSizeAt);
  record.fsCode = get<quint16>(bytes, kImageFsAt);
  record.modificationTime = get<quint64>(bytes, kImageTimeAt);
  return record;
}

// The image has to be complete when this is called: the size and time taken here are what
// findImageListRecord compares, so a later change to the file makes its record unfindable.
bool appendImageListRecord(const Volume *source, const QFileInfo &image, QIODevice *list)
{
  if (list == nullptr || source == nullptr)
    return false;
  ImageListRecord record;
  // A disk has neither root text nor file system of its own.
  record.rootText = source->kind() == VolumePartition ? source->rootPath() : QLatin1String(kNone);
  record.fsCode = source->kind() == VolumeDisk ? quint16(FsCodeNone) : source->fsCode();
  record.imagePath = image.absoluteFilePath();
  record.imageSize = static_cast<quint64>(image.size());
  record.modificationTime = secondsSince1970(image.lastModified());
  const QByteArray bytes = encodeImageListRecord(record);
  return list->write(bytes) == bytes.size();
}

// Identifies an image by its size and modification time and not by its path, so a moved or renamed
// image is still recognised as long as its time is kept. The first matching record wins; null
// means no match, no list or no volume.
std::unique_ptr<ImageListRecord> findImageListRecord(const Volume *imageVolume, const QFileInfo &image)
{
  QFile file(applicationFilePath(QLatin1String(kImageListFile)));
  if (imageVolume == nullptr || !file.open(QIODevice::ReadOnly))
    return nullptr;
  const quint64 fileSize = static_cast<quint64>(image.size());
  const quint64 fileTime = secondsSince1970(image.lastModified());
  // The volume must still describe the file as it is now; otherwise a record that fits the file
  // would be applied to a volume of another size.
  if (imageVolume->size() != fileSize)
    return nullptr;
  for (;;) {
    const QByteArray bytes = file.read(kImageListRecordSize);
    if (bytes.size() != kImageListRecordSize)
      return nullptr;
    ImageListRecord record = decodeImageListRecord(bytes);
    // The stored size too: two images made in the same second differ by it.
    if (record.modificationTime == fileTime && record.imageSize == fileSize)
      return std::make_unique<ImageListRecord>(record);
  }
}
