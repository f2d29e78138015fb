// Scans an image file through the recovery engines, headless, the way the
// worker drives them, recovers every file found, and prints figures:
//
//   recovery_bench --task files|photos --depth fast|deep --image IMAGE --out FOLDER
//
// One "key=value" line each: found, recovered, bytes, scan_seconds (set-up
// and carving), prepare_seconds (the set-up alone: the block-size detection),
// scan_mb_s, recover_seconds and read_mb_s (a plain sequential read of the
// same image through the disk layer). Exits non-zero when the image cannot be
// opened or a file cannot be recovered.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "disk/alloc.h"
#include "disk/disk_desc.h"
#include "disk/lists.h"
#include "engine/found_file_registry.h"
#include "engine/recovery_engine.h"
#include "engine/recovery_engine_table.h"
#include "engine/vfs_tree.h"
#include "engine/volume.h"

namespace {

struct Options {
  bool photos = false;
  bool deep = false;
  QString image;
  QString out;
};

int usage()
{
  fprintf(stderr, "usage: recovery_bench --task files|photos --depth fast|deep --image IMAGE --out FOLDER\n");
  return 2;
}

bool parse(const QStringList &arguments, Options *options)
{
  bool task = false, depth = false;
  for (int i = 1; i + 1 < arguments.size(); i += 2) {
    const QString &key = arguments[i];
    const QString &value = arguments[i + 1];
    if (key == QLatin1String("--task") && (value == QLatin1String("files") || value == QLatin1String("photos"))) {
      options->photos = value == QLatin1String("photos");
      task = true;
    } else if (key == QLatin1String("--depth") && (value == QLatin1String("fast") || value == QLatin1String("deep"))) {
      options->deep = value == QLatin1String("deep");
      depth = true;
    } else if (key == QLatin1String("--image")) {
      options->image = value;
    } else if (key == QLatin1String("--out")) {
      options->out = value;
    } else {
      return false;
    }
  }
  return arguments.size() % 2 == 1 && task && depth && !options->image.isEmpty() && !options->out.isEmpty();
}

double megabytesPerSecond(quint64 bytes, qint64 nanoseconds)
{
  return nanoseconds > 0 ? (static_cast<double>(bytes) / 1e6) / (static_cast<double>(nanoseconds) / 1e9) : 0.0;
}

// Reads the whole image in 512 KiB reads through the disk layer; answers the
// nanoseconds taken, or -1 when it cannot be opened.
qint64 plainRead(const QString &image, quint64 *bytes)
{
  const QByteArray path = image.toLocal8Bit();
  disk_desc *disk = file_test_availability_win32(path.constData(), 0, nullptr, DISK_READAHEAD_32K);
  if (disk == nullptr)
    return -1;
  const unsigned int chunk = 0x80000;
  unsigned char *buffer = static_cast<unsigned char *>(checked_malloc(chunk));
  QElapsedTimer timer;
  timer.start();
  quint64 done = 0;
  while (done < disk->real_size) {
    const quint64 left = disk->real_size - done;
    const unsigned int length = left < chunk ? static_cast<unsigned int>(left) : chunk;
    disk->pread(disk, buffer, length, done);
    done += length;
  }
  const qint64 elapsed = timer.nsecsElapsed();
  free(buffer);
  disk_desc_release(disk);
  *bytes = done;
  return elapsed;
}

void collectFiles(const VFSDirNode *folder, std::vector<VFSFileNode *> *files)
{
  for (int i = 0; i < folder->fileCount(); i++)
    files->push_back(folder->fileAt(i));
  for (int i = 0; i < folder->folderCount(); i++)
    collectFiles(folder->folderAt(i), files);
}

}  // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  Options options;
  if (!parse(app.arguments(), &options))
    return usage();
  const QFileInfo image(options.image);
  if (!image.isFile()) {
    fprintf(stderr, "recovery_bench: %s is not a file\n", qPrintable(options.image));
    return 1;
  }

  // Once to bring the image into the page cache, once timed.
  quint64 readBytes = 0;
  if (plainRead(options.image, &readBytes) < 0) {
    fprintf(stderr, "recovery_bench: cannot open %s\n", qPrintable(options.image));
    return 1;
  }
  const qint64 readTime = plainRead(options.image, &readBytes);

  // What the worker builds for a scan: a root named after the volume with
  // its two top folders, and the carving engine in slot 1 on "Raw Files".
  ImageVolume volume(image.fileName(), image.absoluteFilePath(), static_cast<quint64>(image.size()), 0, 512, 0, 1);
  VFSDirNode root(volume.name(), nullptr);
  root.appendFolder(QStringLiteral("File System"));
  VFSDirNode *rawFiles = root.appendFolder(QStringLiteral("Raw Files"));
  RecoveryEngine *carving = createRecoveryEngine(RecoveryEngineKindCarving, &volume, rawFiles, QString(), 1);
  if (carving == nullptr)
    return 1;
  EngineModeFlags flags = EngineModePhotosUnknownFileSystem;
  if (!options.photos)
    flags = options.deep ? EngineModeFilesUnknownFileSystem : EngineModeFilesUnknownFileSystem | EngineModeFastScan;
  QElapsedTimer timer;
  timer.start();
  carving->setModeFlags(flags);
  carving->prepareScan();
  const qint64 prepareTime = timer.nsecsElapsed();
  if (carving->getDisk() == nullptr) {
    fprintf(stderr, "recovery_bench: the engine cannot open %s\n", qPrintable(options.image));
    closeAllEngines();
    return 1;
  }
  const ScanSummary summary = carving->startScan(rawFiles, 0);
  const qint64 scanTime = timer.nsecsElapsed();
  carving->setState(EngineIdle);

  std::vector<VFSFileNode *> files;
  collectFiles(&root, &files);
  setTargetFolderOnAll(options.out);
  timer.restart();
  quint64 recovered = 0;
  quint64 recoveredBytes = 0;
  for (VFSFileNode *file : files) {
    RecoveryEngine *engine = engineForFile(file);
    if (engine == nullptr)
      continue;
    engine->setState(EngineRecovering);
    // An image's root name is not a mounted partition's root text: the path is kept whole.
    if (engine->recoverFile(file, file->parent->fullPath() + file->name)) {
      recovered++;
      recoveredBytes += file->size;
    }
    engine->setState(EngineIdle);
  }
  const qint64 recoverTime = timer.nsecsElapsed();
  closeAllEngines();
  foundFileRegistry.clear();

  printf("found=%llu\n", static_cast<unsigned long long>(summary.filesFound));
  printf("recovered=%llu\n", static_cast<unsigned long long>(recovered));
  printf("bytes=%llu\n", static_cast<unsigned long long>(recoveredBytes));
  printf("scan_seconds=%.3f\n", static_cast<double>(scanTime) / 1e9);
  printf("prepare_seconds=%.3f\n", static_cast<double>(prepareTime) / 1e9);
  printf("scan_mb_s=%.1f\n", megabytesPerSecond(static_cast<quint64>(image.size()), scanTime));
  printf("recover_seconds=%.3f\n", static_cast<double>(recoverTime) / 1e9);
  printf("read_mb_s=%.1f\n", megabytesPerSecond(readBytes, readTime));
  return recovered == files.size() ? 0 : 1;
}
