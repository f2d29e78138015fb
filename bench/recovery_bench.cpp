// Scans an image file through the worker thread and its engines, headless,
// recovers every file found the same way, and prints figures:
//
//   recovery_bench --task files|photos --depth fast|deep --image IMAGE --out FOLDER
//   recovery_bench --task partitions --image IMAGE --out FOLDER
//   recovery_bench --task image --image SRC --out FILE
//   recovery_bench --task files|photos --load SESSION --image IMAGE --out FOLDER
//
// --volume DEVICE instead of --image takes the disk or partition of that
// device path ("/dev/sdb1") from the volume manager's list, as the volume
// page hands it to the wizard: the real-disk road, mounted or not.
//
// One "key=value" line each: found, recovered, bytes, scan_seconds (set-up,
// listing and carving), prepare_seconds (the engines' set-up alone: the
// block-size detection), medium_read_bytes (every byte the process read
// during the scan: the medium is the only large file it reads) and
// medium_read_ratio (the same over the medium's size),
// scan_mb_s, files_per_s (found files per scan second), recover_seconds,
// end_to_end_seconds (the scan and the recovery: what the user waits for),
// write_mb_s (recovered bytes per recovery second), read_mb_s (the image read
// the way `cat` reads it: 512 KiB reads into a page-aligned buffer),
// scan_vs_read (the scan's speed over that read's),
// read_errors (sectors of the image that could not be read, each counted
// once however often it was read: a damaged medium, or one that shrank
// during the run), peak_rss_kib (the process's peak memory), scan_peak_rss_kib
// (its peak until the scan's end) and kib_per_found_file (what the scan's peak
// lies above the memory in use before the scan, over the files found: what
// the scan keeps of each found file). Every failure prints one line saying what failed and where, and
// the exit code is non-zero. The session file goes to FOLDER/session.
//
// partitions: Partition Recovery of the image as a disk, one line
// "partition start=<bytes> size=<bytes> kind=<text>" per partition found,
// then found, recovered and bytes of the files the directory readers listed
// (recovered under FOLDER), search_seconds, search_mb_s and read_errors.
// image: Image Creation of the image taken as one partition into FILE, and
// `dd bs=128K` of the same source into FILE.dd, five times each,
// alternating, each with neither copy left on the target; the last image
// stays in FILE, the dd copy is removed. bytes, image_mb_s and dd_mb_s (the
// medians) and image_vs_dd (their ratio); read_errors (the sectors the last
// Image Creation could not read) and identical (1 when the image holds the
// source's bytes wherever the source can be read, else 0). A source that dd
// cannot read whole gets no dd figures, and a note saying so.
// --load: the saved result SESSION shown again without scanning, as the
// wizard does for a "(Scanned Result)" row: loaded (files in the tree),
// saved (files its header counts), damaged (1 when part of it could not be
// read back: the run then fails), load_seconds and files_per_s.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "disk/io/disk_desc.h"
#include "disk/io/lists.h"
#include "disk/tables/part_desc.h"
#include "engine/app_folder.h"
#include "engine/found_file_registry.h"
#include "engine/image_volume.h"
#include "engine/recovery_engine.h"
#include "engine/recovery_engine_carver.h"
#include "engine/recovery_engine_table.h"
#include "engine/recovery_job_context.h"
#include "engine/recovery_thread.h"
#include "engine/recovery_thread_io.h"
#include "engine/target_drive.h"
#include "engine/vfs_tree.h"
#include "engine/volume.h"
#include "engine/volume_manager.h"

namespace {

enum class Task { Scan, Partitions, Image };

struct Options {
  Task task = Task::Scan;
  bool photos = false;
  bool deep = false;
  QString image;
  QString volume;  // a device path of the volume manager's list
  QString out;
  QString load;  // a saved session to show instead of scanning
};

int usage()
{
  fprintf(stderr, "usage: recovery_bench --task files|photos --depth fast|deep --image IMAGE --out FOLDER\n"
                  "       recovery_bench --task partitions --image IMAGE --out FOLDER\n"
                  "       recovery_bench --task image --image SRC --out FILE\n"
                  "       recovery_bench --task files|photos --load SESSION --image IMAGE --out FOLDER\n"
                  "       (--volume DEVICE in place of --image: a disk or partition the machine lists)\n");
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
    } else if (key == QLatin1String("--task") &&
               (value == QLatin1String("partitions") || value == QLatin1String("image"))) {
      options->task = value == QLatin1String("image") ? Task::Image : Task::Partitions;
      task = depth = true;
    } else if (key == QLatin1String("--depth") && (value == QLatin1String("fast") || value == QLatin1String("deep"))) {
      options->deep = value == QLatin1String("deep");
      depth = true;
    } else if (key == QLatin1String("--image")) {
      options->image = value;
    } else if (key == QLatin1String("--volume")) {
      options->volume = value;
    } else if (key == QLatin1String("--out")) {
      options->out = value;
    } else if (key == QLatin1String("--load")) {
      options->load = value;
      depth = true;
    } else {
      return false;
    }
  }
  return arguments.size() % 2 == 1 && task && depth && options->image.isEmpty() != options->volume.isEmpty() &&
         !options->out.isEmpty();
}

double megabytesPerSecond(quint64 bytes, qint64 nanoseconds)
{
  return nanoseconds > 0 ? (static_cast<double>(bytes) / 1e6) / (static_cast<double>(nanoseconds) / 1e9) : 0.0;
}

// Reads the whole image as `cat` does: 512 KiB reads into a page-aligned
// buffer, straight from the file. Answers the nanoseconds taken, or -1 when
// it cannot be opened.
qint64 plainRead(const QString &image, quint64 *bytes)
{
  const QByteArray path = image.toLocal8Bit();
  const int fd = open(path.constData(), O_RDONLY);
  if (fd < 0)
    return -1;
  const size_t chunk = 0x80000;
  void *buffer = aligned_alloc(4096, chunk);
  QElapsedTimer timer;
  timer.start();
  quint64 done = 0;
  for (;;) {
    const ssize_t got = read(fd, buffer, chunk);
    if (got <= 0)
      break;
    done += static_cast<quint64>(got);
  }
  const qint64 elapsed = timer.nsecsElapsed();
  free(buffer);
  close(fd);
  *bytes = done;
  return elapsed;
}

// Bytes the process has read so far through read system calls, from
// /proc/self/io (every thread's, page-cache hits included); 0 when unknown.
quint64 bytesReadSoFar()
{
  QFile io(QStringLiteral("/proc/self/io"));
  if (!io.open(QIODevice::ReadOnly))
    return 0;
  for (const QByteArray &line : io.readAll().split('\n'))
    if (line.startsWith("rchar: "))
      return line.mid(7).trimmed().toULongLong();
  return 0;
}

long peakMemoryKib()
{
  struct rusage usage;
  return getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_maxrss : 0;
}

// The process's memory in use now, from /proc/self/status; 0 when unknown.
long residentMemoryKib()
{
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly))
    return 0;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').value(0).toLong();
  return 0;
}

// Calls `visit` with every file below `folder`.
template <class Visit>
void forEachFile(const VFSDirNode *folder, const Visit &visit)
{
  for (int i = 0; i < folder->fileCount(); i++)
    visit(folder->fileAt(i));
  for (int i = 0; i < folder->folderCount(); i++)
    forEachFile(folder->folderAt(i), visit);
}

// Ticks every file below `folder` as a tick on the tree's top folder does;
// answers how many.
quint64 tickFiles(const VFSDirNode *folder, RecoveryJobContext *job)
{
  quint64 ticked = 0;
  forEachFile(folder, [&](VFSFileNode *file) {
    job->checkedFiles.insert(file, file);
    ticked++;
  });
  return ticked;
}

void collectFiles(const VFSDirNode *folder, std::vector<VFSFileNode *> *files)
{
  forEachFile(folder, [files](VFSFileNode *file) { files->push_back(file); });
}

// The files below `folder` and their bytes.
void countOutput(const QString &folder, quint64 *files, quint64 *bytes)
{
  *files = 0;
  *bytes = 0;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    ++*files;
    *bytes += static_cast<quint64>(it.fileInfo().size());
  }
}

void runToEnd(RdkRecoveryThread *worker, int mode)
{
  worker->setMode(mode);
  worker->start();
  // As the wizard's GUI thread does, take the engines' queued signals while
  // the worker runs rather than letting them pile up until it ends.
  while (!worker->wait(20))
    QCoreApplication::processEvents();
  QCoreApplication::processEvents();
}

struct RecoveryRun {
  quint64 files = 0;  // written under the target's DqRecoveredFiles
  quint64 bytes = 0;
  qint64 nanoseconds = 0;
  bool noRoom = false;
};

// Recovers the ticked files under `out` as the recovery-target dialog
// starts a recovery.
RecoveryRun recoverUnder(RdkRecoveryThread *worker, RecoveryJobContext *job, const QString &out)
{
  const QString recoveredFolder = QDir(out).filePath(QStringLiteral("DqRecoveredFiles"));
  quint64 filesBefore = 0, bytesBefore = 0;
  countOutput(recoveredFolder, &filesBefore, &bytesBefore);
  job->engines.setTargetFolderOnAll(out.endsWith(QLatin1Char('/')) ? out : out + QLatin1Char('/'));
  worker->setTargetFreeSpace(targetFreeBytes(out));
  RecoveryRun run;
  // A target without room stops the recovery instead of waiting for another one.
  const QMetaObject::Connection reselect =
      QObject::connect(worker, &RdkRecoveryThread::ReSelectTargetDirInThread, [&run, worker, job](quint32) {
        run.noRoom = true;
        for (int slot = 0; slot < kRecoveryEngineSlots; slot++)
          if (RecoveryEngine *engine = job->engines.at(slot))
            engine->setCancelRequested(true);
        worker->grantTargetPermits();
      });
  worker->grantTargetPermits();  // what the recovery-target dialog gives to start
  QElapsedTimer timer;
  timer.start();
  runToEnd(worker, RecoveryThreadRecover);
  run.nanoseconds = timer.nsecsElapsed();
  QObject::disconnect(reselect);
  quint64 filesAfter = 0, bytesAfter = 0;
  countOutput(recoveredFolder, &filesAfter, &bytesAfter);
  run.files = filesAfter - filesBefore;
  run.bytes = bytesAfter - bytesBefore;
  if (run.noRoom)
    fprintf(stderr, "recovery_bench: not enough free space in %s\n", qPrintable(out));
  return run;
}

// The files below `folder` and their bytes, as the readers listed them: the
// "File System" folder of each found partition.
void collectListedFiles(const VFSDirNode *root, std::vector<VFSFileNode *> *files)
{
  for (int i = 0; i < root->folderCount(); i++) {
    const VFSDirNode *partition = root->folderAt(i);
    for (int j = 0; j < partition->folderCount(); j++)
      if (partition->folderAt(j)->name == QLatin1String("File System"))
        collectFiles(partition->folderAt(j), files);
  }
}

QString kindText(const part_desc *part)
{
  if (part->info[0] != '\0')
    return QString::fromLatin1(part->info).simplified();
  return QString::number(part->upart_type);
}

// What is scanned: an image file taken whole, or a volume of the machine.
struct Source {
  Volume *volume = nullptr;
  QString path;  // the file or device read
  quint64 size = 0;
};

void reportReadErrors(quint64 sectors, const Source &source)
{
  if (sectors != 0)
    fprintf(stderr, "recovery_bench: %llu sectors of %s could not be read (damaged, or it shrank during the run)\n",
            static_cast<unsigned long long>(sectors), qPrintable(source.path));
}

int runPartitions(const Options &options, const Source &source)
{
  RecoveryJobContext job;
  job.selectedVolume = source.volume;
  job.wizardMode = WizardModePartition;
  const QDir out(options.out);
  setApplicationFolder(out.filePath(QStringLiteral("session")));
  RdkRecoveryThread worker(&job);
  // The search ends where the worker closes the splash screen, before the
  // scans of what it found; the slot runs on the worker as it signals.
  QElapsedTimer timer;
  qint64 searchTime = -1;
  QObject::connect(&worker, &RdkRecoveryThread::CloseSplashScreenInThread, [&] {
    if (searchTime < 0)
      searchTime = timer.nsecsElapsed();
  });
  timer.start();
  worker.setMode(RecoveryThreadPartitionRecovery);
  worker.start();
  worker.wait();
  QCoreApplication::processEvents();
  if (searchTime < 0)
    searchTime = timer.nsecsElapsed();

  for (const part_list_node *node = job.foundPartitions; node != nullptr; node = node->next)
    printf("partition start=%llu size=%llu kind=%s\n", static_cast<unsigned long long>(node->part->part_offset),
           static_cast<unsigned long long>(node->part->part_size), qPrintable(kindText(node->part)));

  std::vector<VFSFileNode *> files;
  if (job.rootFolder)
    collectListedFiles(job.rootFolder.get(), &files);
  for (VFSFileNode *file : files)
    job.checkedFiles.insert(file, file);
  const RecoveryRun run = recoverUnder(&worker, &job, options.out);
  job.engines.closeAll();
  const quint64 readErrors = job.engines.readErrors().total();
  job.foundFiles.clear();
  // What the wizard owns.
  part_list_free(job.foundPartitions);
  delete job.foundPartitionsDisk;
  reportReadErrors(readErrors, source);

  printf("found=%llu\n", static_cast<unsigned long long>(files.size()));
  printf("recovered=%llu\n", static_cast<unsigned long long>(run.files));
  printf("bytes=%llu\n", static_cast<unsigned long long>(run.bytes));
  printf("search_seconds=%.3f\n", static_cast<double>(searchTime) / 1e9);
  printf("search_mb_s=%.1f\n", megabytesPerSecond(source.size, searchTime));
  printf("read_errors=%llu\n", static_cast<unsigned long long>(readErrors));
  return run.files == files.size() && readErrors == 0 ? 0 : 1;
}

// Lets each copy start as the one before it did: no copy left on the target
// to drop the pages of (about a third of a copy's time), none left to write
// back or to take memory back from (either holds the next writer back), so
// that the order of the copies does not decide which is faster.
void clearTargets(const QString &target, const QString &ddTarget)
{
  QFile::remove(target);
  QFile::remove(ddTarget);
  sync();
}

// One Image Creation of the source into `target`: nanoseconds, or -1 when
// the file it wrote is not the source's size. `readErrors` hears the sectors
// it could not read.
qint64 createImageOnce(const Source &source, const QString &target, quint64 *readErrors)
{
  RecoveryJobContext job;
  job.selectedVolume = source.volume;
  job.wizardMode = WizardModeImage;
  job.imagePath = target;
  RdkRecoveryThread worker(&job);
  QElapsedTimer timer;
  timer.start();
  runToEnd(&worker, RecoveryThreadImageCreation);
  const qint64 elapsed = timer.nsecsElapsed();
  *readErrors = worker.lastJobReadErrors();
  job.engines.closeAll();
  return static_cast<quint64>(QFileInfo(target).size()) == source.size ? elapsed : -1;
}

// `dd bs=128K` of the source into `target`: nanoseconds, or -1 when it failed.
qint64 ddOnce(const Source &source, const QString &target)
{
  QProcess dd;
  QElapsedTimer timer;
  timer.start();
  dd.start(QStringLiteral("/usr/bin/dd"), {QStringLiteral("if=") + source.path, QStringLiteral("of=") + target,
                                           QStringLiteral("bs=128K"), QStringLiteral("status=none")});
  if (!dd.waitForFinished(-1) || dd.exitStatus() != QProcess::NormalExit || dd.exitCode() != 0)
    return -1;
  const qint64 elapsed = timer.nsecsElapsed();
  return static_cast<quint64>(QFileInfo(target).size()) == source.size ? elapsed : -1;
}

qint64 median(std::vector<qint64> values)
{
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Reads `length` bytes of `fd` at `offset` whole; false when any could not be read.
bool readWhole(int fd, char *buffer, size_t length, off_t offset)
{
  size_t done = 0;
  while (done < length) {
    const ssize_t got = pread(fd, buffer + done, length - done, offset + static_cast<off_t>(done));
    if (got <= 0)
      return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// Whether the image holds the source's bytes wherever the source can be
// read: a stretch the source cannot give is compared sector by sector, and
// its unreadable sectors are left out.
bool equalWhereReadable(const QString &sourcePath, const QString &imagePath, quint64 size)
{
  const int source = open(sourcePath.toLocal8Bit().constData(), O_RDONLY);
  const int image = open(imagePath.toLocal8Bit().constData(), O_RDONLY);
  bool equal = source >= 0 && image >= 0;
  const size_t block = 0x20000, sector = 512;
  std::vector<char> from(block), copy(block);
  for (quint64 at = 0; equal && at < size; at += block) {
    const size_t length = static_cast<size_t>(qMin<quint64>(block, size - at));
    if (!readWhole(image, copy.data(), length, static_cast<off_t>(at))) {
      equal = false;
    } else if (readWhole(source, from.data(), length, static_cast<off_t>(at))) {
      equal = memcmp(from.data(), copy.data(), length) == 0;
    } else {
      for (size_t part = 0; equal && part < length; part += sector) {
        const size_t n = qMin(sector, length - part);
        if (readWhole(source, from.data() + part, n, static_cast<off_t>(at + part)))
          equal = memcmp(from.data() + part, copy.data() + part, n) == 0;
      }
    }
  }
  if (source >= 0)
    close(source);
  if (image >= 0)
    close(image);
  return equal;
}

int runImage(const Options &options, const Source &source)
{
  const QString target = QFileInfo(options.out).absoluteFilePath();
  const QString ddTarget = target + QStringLiteral(".dd");
  setApplicationFolder(QFileInfo(options.out).absolutePath() + QStringLiteral("/session"));
  quint64 readBytes = 0;
  plainRead(source.path, &readBytes);  // into the page cache before either copy
  std::vector<qint64> imageTimes, ddTimes;
  bool ddReads = true;
  quint64 readErrors = 0;
  for (int round = 0; round < 5; round++) {
    // dd goes first, so that the last image made stays for the comparison below.
    clearTargets(target, ddTarget);
    if (ddReads) {
      const qint64 ddTime = ddOnce(source, ddTarget);
      clearTargets(target, ddTarget);
      if (ddTime >= 0) {
        ddTimes.push_back(ddTime);
      } else {
        fprintf(stderr, "recovery_bench: dd cannot read %s whole; its timing is left out\n", qPrintable(source.path));
        ddReads = false;
      }
    }
    const qint64 imageTime = createImageOnce(source, target, &readErrors);
    if (imageTime < 0) {
      fprintf(stderr, "recovery_bench: %s could not be copied whole into %s\n", qPrintable(source.path),
              qPrintable(target));
      return 1;
    }
    imageTimes.push_back(imageTime);
  }
  const bool identical = equalWhereReadable(source.path, target, source.size);
  const double imageSpeed = megabytesPerSecond(source.size, median(imageTimes));
  printf("bytes=%llu\n", static_cast<unsigned long long>(source.size));
  printf("image_mb_s=%.1f\n", imageSpeed);
  if (ddReads) {
    const double ddSpeed = megabytesPerSecond(source.size, median(ddTimes));
    printf("dd_mb_s=%.1f\n", ddSpeed);
    printf("image_vs_dd=%.2f\n", ddSpeed > 0 ? imageSpeed / ddSpeed : 0.0);
  }
  printf("read_errors=%llu\n", static_cast<unsigned long long>(readErrors));
  printf("identical=%d\n", identical ? 1 : 0);
  reportReadErrors(readErrors, source);
  if (!identical)
    fprintf(stderr, "recovery_bench: %s differs from %s where the source can be read\n", qPrintable(target),
            qPrintable(source.path));
  return identical && readErrors == 0 ? 0 : 1;
}

// Shows the saved result `options.load` again through the worker, as the
// wizard does, timed.
int runLoad(const Options &options, const Source &source)
{
  RecoveryJobContext job;
  job.selectedVolume = source.volume;
  job.wizardMode = options.photos ? WizardModePhotos : WizardModeFiles;
  job.loadSavedResult = 1;
  setApplicationFolder(QDir(options.out).filePath(QStringLiteral("session")));
  const QString session = sessionFilePath(job.wizardMode);
  if (QFileInfo(session).absoluteFilePath() != QFileInfo(options.load).absoluteFilePath()) {
    QFile::remove(session);
    if (!QFile::copy(options.load, session)) {
      fprintf(stderr, "recovery_bench: cannot copy %s to %s\n", qPrintable(options.load), qPrintable(session));
      return 1;
    }
  }
  RdkRecoveryThread worker(&job);
  QElapsedTimer timer;
  timer.start();
  runToEnd(&worker, RecoveryThreadScan);
  const qint64 loadTime = timer.nsecsElapsed();
  std::vector<VFSFileNode *> files;
  if (job.rootFolder)
    collectFiles(job.rootFolder.get(), &files);
  job.engines.closeAll();
  job.foundFiles.clear();
  printf("loaded=%llu\n", static_cast<unsigned long long>(files.size()));
  printf("saved=%llu\n", static_cast<unsigned long long>(job.savedResult.filesSaved));
  printf("damaged=%d\n", job.savedResult.damaged ? 1 : 0);
  printf("load_seconds=%.3f\n", static_cast<double>(loadTime) / 1e9);
  printf("files_per_s=%.0f\n", loadTime > 0 ? static_cast<double>(files.size()) / (static_cast<double>(loadTime) / 1e9) : 0.0);
  // A figure for part of a result is no figure for the result.
  if (job.savedResult.damaged) {
    fprintf(stderr, "recovery_bench: the saved result %s is damaged: %llu of its %llu files could be read back\n",
            qPrintable(options.load), static_cast<unsigned long long>(job.savedResult.filesRead),
            static_cast<unsigned long long>(job.savedResult.filesSaved));
    return 1;
  }
  return files.empty() ? 1 : 0;
}

int run(const Options &options, const Source &source)
{
  // The image task's --out names the image file, not a folder.
  if (options.task == Task::Image) {
    const QString folder = QFileInfo(options.out).absolutePath();
    if (!QDir().mkpath(folder)) {
      fprintf(stderr, "recovery_bench: cannot make the folder %s\n", qPrintable(folder));
      return 1;
    }
    return runImage(options, source);
  }
  const QFileInfo outInfo(options.out);
  if ((outInfo.exists() && !outInfo.isDir()) || !QDir().mkpath(options.out)) {
    fprintf(stderr, "recovery_bench: cannot make the output folder %s\n", qPrintable(options.out));
    return 1;
  }
  if (options.task == Task::Partitions)
    return runPartitions(options, source);
  if (!options.load.isEmpty())
    return runLoad(options, source);

  // Once to bring the image into the page cache, once timed.
  quint64 readBytes = 0;
  if (plainRead(source.path, &readBytes) < 0) {
    fprintf(stderr, "recovery_bench: cannot open %s (unreadable, or smaller than one sector)\n",
            qPrintable(source.path));
    return 1;
  }
  const qint64 readTime = plainRead(source.path, &readBytes);

  RecoveryJobContext job;
  job.selectedVolume = source.volume;
  job.wizardMode = options.photos ? WizardModePhotos : WizardModeFiles;
  job.deepScan = options.deep ? 1 : 0;
  const QDir out(options.out);
  setApplicationFolder(out.filePath(QStringLiteral("session")));
  RdkRecoveryThread worker(&job);

  // The wait dialog is closed once the engines are prepared, before they scan.
  QElapsedTimer timer;
  qint64 prepareTime = 0;
  QObject::connect(&worker, &RdkRecoveryThread::displayInitProgressDlg, [&](const QString &, bool show) {
    if (!show)
      prepareTime = timer.nsecsElapsed();
  });
  const quint64 readBefore = bytesReadSoFar();
  const long memoryBefore = residentMemoryKib();
  timer.start();
  runToEnd(&worker, RecoveryThreadScan);
  const qint64 scanTime = timer.nsecsElapsed();
  const quint64 mediumRead = bytesReadSoFar() - readBefore;
  const long scanPeak = peakMemoryKib();
  const auto *carving = qobject_cast<RecoveryEngineWin32Carver *>(job.engines.at(1));
  if (carving == nullptr || carving->disk() == nullptr) {
    fprintf(stderr, "recovery_bench: the engine cannot open %s\n", qPrintable(source.path));
    job.engines.closeAll();
    return 1;
  }
  const ScanSummary summary = job.totals;

  const quint64 found = tickFiles(job.rootFolder.get(), &job);
  const RecoveryRun run = recoverUnder(&worker, &job, options.out);
  const qint64 recoverTime = run.nanoseconds;
  const quint64 recovered = run.files;
  const quint64 recoveredBytes = run.bytes;
  job.engines.closeAll();
  const quint64 readErrors = job.engines.readErrors().total();
  job.foundFiles.clear();
  if (!run.noRoom && recovered != found)
    fprintf(stderr, "recovery_bench: %llu of %llu found files could not be written to %s\n",
            static_cast<unsigned long long>(found - qMin<quint64>(recovered, found)),
            static_cast<unsigned long long>(found), qPrintable(out.filePath(QStringLiteral("DqRecoveredFiles"))));
  reportReadErrors(readErrors, source);

  printf("found=%llu\n", static_cast<unsigned long long>(summary.filesFound));
  printf("recovered=%llu\n", static_cast<unsigned long long>(recovered));
  printf("bytes=%llu\n", static_cast<unsigned long long>(recoveredBytes));
  printf("scan_seconds=%.3f\n", static_cast<double>(scanTime) / 1e9);
  printf("prepare_seconds=%.3f\n", static_cast<double>(prepareTime) / 1e9);
  printf("medium_read_bytes=%llu\n", static_cast<unsigned long long>(mediumRead));
  printf("medium_read_ratio=%.2f\n", source.size > 0 ? static_cast<double>(mediumRead) / static_cast<double>(source.size) : 0.0);
  printf("scan_mb_s=%.1f\n", megabytesPerSecond(source.size, scanTime));
  printf("files_per_s=%.0f\n", scanTime > 0 ? static_cast<double>(summary.filesFound) / (static_cast<double>(scanTime) / 1e9) : 0.0);
  printf("recover_seconds=%.3f\n", static_cast<double>(recoverTime) / 1e9);
  printf("end_to_end_seconds=%.3f\n", static_cast<double>(scanTime + recoverTime) / 1e9);
  printf("write_mb_s=%.1f\n", megabytesPerSecond(recoveredBytes, recoverTime));
  printf("read_mb_s=%.1f\n", megabytesPerSecond(readBytes, readTime));
  printf("scan_vs_read=%.2f\n", readTime > 0 && scanTime > 0 ? static_cast<double>(readTime) / static_cast<double>(scanTime) : 0.0);
  printf("read_errors=%llu\n", static_cast<unsigned long long>(readErrors));
  printf("peak_rss_kib=%ld\n", peakMemoryKib());
  printf("scan_peak_rss_kib=%ld\n", scanPeak);
  printf("kib_per_found_file=%.2f\n", summary.filesFound > 0 && memoryBefore > 0
                                           ? static_cast<double>(scanPeak - memoryBefore) / static_cast<double>(summary.filesFound)
                                           : 0.0);
  return recovered == found && readErrors == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  Options options;
  if (!parse(app.arguments(), &options))
    return usage();
  Source source;
  std::unique_ptr<Volume> image;
  std::unique_ptr<VolumeManagerWin32> manager;
  if (!options.volume.isEmpty()) {
    manager = std::make_unique<VolumeManagerWin32>(true);
    source.volume = manager->findVolumeByDevicePath(options.volume);
    if (source.volume == nullptr) {
      fprintf(stderr, "recovery_bench: %s is no disk or partition in the volume list%s\n",
              qPrintable(options.volume), manager->refusedDiskCount() > 0 ? " (disks need root or the disk group)" : "");
      return 1;
    }
    source.path = options.volume;
    source.size = source.volume->size();
  } else {
    const QFileInfo file(options.image);
    const QString refusal = imageRefusal(options.image);
    if (!refusal.isEmpty()) {
      fprintf(stderr, "recovery_bench: %s\n", qPrintable(refusal));
      return 1;
    }
    source.path = file.absoluteFilePath();
    source.size = static_cast<quint64>(file.size());
    image = std::make_unique<ImageVolume>(file.fileName(), source.path, source.size, 0, 512, 0, 1);
    source.volume = image.get();
  }
  return run(options, source);
}
