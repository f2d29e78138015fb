// Scanning and recovering from a disk with unreadable sectors: every byte
// that can be read is saved, and the user is told what could not be.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <map>
#include <memory>
#include <set>

#include "engine/app_folder.h"
#include "engine/image_partitions.h"
#include "engine/recovery_engine_table.h"
#include "engine/recovery_engine_tsk3.h"
#include "engine/recovery_job_context.h"
#include "engine/recovery_thread.h"
#include "engine/volume.h"
#include "tests/engine/recovery_thread_fixture.h"
#include "tests/engine/tsk_fixtures.h"
#include "tests/support/test_support.h"

namespace {

// The deleted photo of the FAT32 sample lies from sector 37470 of its
// partition on, in one run; 4 KiB one MiB into it cannot be read.
const uint64_t kPhotoSector = 37470;
const uint64_t kBandSector = kPhotoSector + 2048;
const char kPhoto[] = "pic2/IMG_20191224_234846.jpg";

void forEachFile(VFSDirNode *folder, const std::function<void(VFSFileNode *)> &visit)
{
  for (int i = 0; i < folder->fileCount(); i++)
    visit(folder->fileAt(i));
  for (int i = 0; i < folder->folderCount(); i++)
    forEachFile(folder->folderAt(i), visit);
}

// The paths of the deleted files the listing engine names on `volume`;
// `readErrors` hears how many of its sector reads failed.
std::set<QString> listedDeleted(Volume *volume, quint64 *readErrors = nullptr)
{
  VFSDirNode root(QStringLiteral("sample"), nullptr);
  RecoveryEngineWin32TSK3 engine(volume, 0);
  engine.prepareScan();
  engine.startScan(&root);
  std::set<QString> names;
  forEachFile(&root, [&](VFSFileNode *file) {
    if (file->deleted)
      names.insert(file->parent->fullPath() + file->name);
  });
  if (readErrors != nullptr)
    *readErrors = engine.readErrorCount();
  return names;
}

// A job over the served file as the wizard sets one up for `mode`.
struct ServedJob {
  ServedJob(const std::string &served, const char *name, int fsCode, int mode)
      : volume(QString::fromLatin1(name), QString::fromStdString(served),
               QFileInfo(QString::fromStdString(served)).size(), 0, 512, fsCode, 1)
  {
    job.selectedVolume = &volume;
    job.wizardMode = mode;
  }
  ImageVolume volume;
  RecoveryJobContext job;
};

// What a recovery of every ticked file into `target` said.
struct RecoveryOutcome {
  QStringList unreadable, unwritten;
  QString listPath;
  quint64 readErrors = 0;
};

RecoveryOutcome recoverInto(RecoveryJobContext *job, const std::string &target)
{
  job->engines.setTargetFolderOnAll(QString::fromStdString(target + "/"));
  RecoveryOutcome outcome;
  RdkRecoveryThread thread(job);
  thread.setMode(RecoveryThreadRecover);
  thread.setTargetFreeSpace(quint64(1) << 40);
  thread.grantTargetPermits();
  thread.start();
  EXPECT_TRUE(thread.wait(120000));
  outcome.unreadable = thread.unreadableFiles();
  outcome.unwritten = thread.unwrittenFiles();
  outcome.listPath = thread.unreadableListPath();
  outcome.readErrors = thread.lastJobReadErrors();
  return outcome;
}

}  // namespace

TEST(FailingDiskRecovery, AFileOverUnreadableSectorsIsWrittenWholeAndNamed)
{
  const std::string disk = testsupport::forensics_sample("vfat");
  if (disk.empty())
    GTEST_SKIP() << "forensics-samples-vfat is not installed";
  uint64_t start = 0;
  const std::string partition = tskfixture::sample_partition(disk, &start);
  testsupport::FailingDisk failing(partition, {std::to_string(kBandSector) + "+8"});
  REQUIRE_SERVED(failing);
  ensureApplication();
  testsupport::TempDir dir;
  setApplicationFolder(QString::fromStdString(dir.file("app")));

  ServedJob served(failing.path(), "fs.vfat", FsCodeFat32, WizardModeFiles);
  RecoveryJobContext &job = served.job;
  {
    RdkRecoveryThread thread(&job);
    thread.setMode(RecoveryThreadScan);
    thread.start();
    ASSERT_TRUE(thread.wait(300000));
    // The carving pass reads the band too: the scan counts its sectors once.
    EXPECT_EQ(thread.lastJobReadErrors(), 8u);
  }
  // The band lies in a file, not in a folder: the listing read every entry.
  EXPECT_FALSE(job.totals.folderEntriesUnreadable);
  QCoreApplication::processEvents();
  ASSERT_TRUE(job.rootFolder);
  ASSERT_GE(job.rootFolder->folderCount(), 1);
  VFSDirNode *listed = job.rootFolder->folderAt(0);
  std::map<QString, VFSFileNode *> byPath;
  forEachFile(listed, [&](VFSFileNode *file) {
    byPath[file->parent->fullPath() + file->name] = file;
    job.checkedFiles.insert(file, file);
  });
  ASSERT_GE(byPath.size(), 34u);

  const std::string target = dir.file("target");
  const RecoveryOutcome outcome = recoverInto(&job, target);
  const QStringList &unreadable = outcome.unreadable;
  const QString &listPath = outcome.listPath;

  // The photo: full size, the source's bytes but for zeros in the band.
  ASSERT_EQ(unreadable.size(), 1) << unreadable.join(", ").toStdString();
  EXPECT_TRUE(unreadable[0].endsWith(kPhoto)) << unreadable[0].toStdString();
  EXPECT_TRUE(outcome.unwritten.isEmpty());
  EXPECT_EQ(outcome.readErrors, 8u);
  std::vector<uint8_t> expected =
      testsupport::read_file(std::string("/usr/share/forensics-samples/original-files/") + kPhoto);
  std::fill(expected.begin() + 2048 * 512, expected.begin() + 2048 * 512 + 4096, 0);
  EXPECT_TRUE(testsupport::read_file(target + "/DqRecoveredFiles/" + unreadable[0].toStdString()) == expected);

  // The list beside the recovered files names it.
  ASSERT_FALSE(listPath.isEmpty());
  EXPECT_EQ(QFileInfo(listPath).absolutePath(), QFileInfo(QString::fromStdString(target)).absoluteFilePath());
  QFile list(listPath);
  ASSERT_TRUE(list.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(list.readAll()).contains(unreadable[0]));

  // Every other file is what a clean disk gives.
  for (const auto &entry : byPath) {
    if (entry.first == unreadable[0])
      continue;
    EXPECT_TRUE(testsupport::read_file(target + "/DqRecoveredFiles/" + entry.first.toStdString()) ==
                tskfixture::icat(disk, entry.second->metadataAddress, "-o " + std::to_string(start)))
        << entry.first.toStdString();
  }

  job.engines.closeAll();
  setApplicationFolder(QString());
}

// A boot sector the disk cannot read: the listing goes through its backup
// (FAT32 six sectors in, NTFS in the volume's last sector) and names the
// deleted files the sound volume names.
TEST(FailingDiskRecovery, AnUnreadableBootSectorIsReadThroughItsBackup)
{
  ensureApplication();
  for (const char *sample : {"vfat", "ntfs"}) {
    const std::string disk = testsupport::forensics_sample(sample);
    if (disk.empty())
      GTEST_SKIP() << "forensics-samples-" << sample << " is not installed";
    uint64_t start = 0;
    const std::string partition = tskfixture::sample_partition(disk, &start);
    testsupport::FailingDisk failing(partition, {"0+1"});
    REQUIRE_SERVED(failing);
    std::set<QString> deleted;
    for (const std::string &path : {partition, failing.path()}) {
      const QString volumePath = QString::fromStdString(path);
      ImageVolume volume(QStringLiteral("sample"), volumePath, QFileInfo(volumePath).size(), 0, 512, FsCodeNone, 1);
      quint64 readErrors = 0;
      const std::set<QString> names = listedDeleted(&volume, &readErrors);
      if (path == partition) {
        deleted = names;
        continue;
      }
      EXPECT_GE(readErrors, 1u) << sample;
      // The backup makes the volume count as damaged, so its live files come too.
      for (const QString &name : deleted)
        EXPECT_EQ(names.count(name), 1u) << sample << " " << name.toStdString();
    }
    EXPECT_GE(deleted.size(), 16u) << sample;
  }
}

// A whole disk whose partition's boot sector cannot be read, or was wiped:
// the partition is still found in its table and listed by name through the
// backup boot sector (FAT32 six sectors in, NTFS in the partition's last
// sector), as the partition on its own is.
TEST(FailingDiskRecovery, AWholeDiskListsAPartitionWhoseBootSectorIsGoneThroughItsBackup)
{
  ensureApplication();
  for (const char *sample : {"vfat", "ntfs"}) {
    const std::string disk = testsupport::forensics_sample(sample);
    if (disk.empty())
      GTEST_SKIP() << "forensics-samples-" << sample << " is not installed";
    uint64_t start = 0;
    tskfixture::sample_partition(disk, &start);
    ASSERT_GT(start, 0u);
    testsupport::TempDir dir;
    const std::string wiped = dir.file("wiped");
    ASSERT_EQ(testsupport::run("/bin/cp " + disk + " " + wiped), 0);
    tskfixture::patch(wiped, start * 512, std::vector<uint8_t>(512, 0));
    testsupport::FailingDisk failing(disk, {std::to_string(start) + "+1"});
    REQUIRE_SERVED(failing);

    std::set<QString> sound;
    for (const std::string &path : {disk, wiped, failing.path()}) {
      const QString imagePath = QString::fromStdString(path);
      ImageVolume image(QStringLiteral("disk"), imagePath, QFileInfo(imagePath).size(), 0, 512, FsCodeNone, 1);
      std::unique_ptr<DiskVolume> partitions(makeImagePartitionsDisk(&image));
      ASSERT_TRUE(partitions) << sample << " " << path;
      ASSERT_EQ(partitions->partitionCount(), 1) << sample << " " << path;
      const std::set<QString> deleted = listedDeleted(partitions->partitionAt(0));
      if (path == disk) {
        sound = deleted;
        continue;
      }
      for (const QString &name : sound)
        EXPECT_EQ(deleted.count(name), 1u) << sample << " " << path << " " << name.toStdString();
    }
    EXPECT_EQ(sound.size(), 18u) << sample;
  }
}

// One unreadable cluster of a folder loses the names of the live files it
// held, and their clusters are allocated, so free-space carving passes them
// by: the space no listed file holds is carved as well, and the scan says
// that some folder entries could not be read.
TEST(FailingDiskRecovery, TheLiveFilesOfAnUnreadableFolderClusterAreCarved)
{
  const std::string disk = testsupport::forensics_sample("vfat");
  if (disk.empty())
    GTEST_SKIP() << "forensics-samples-vfat is not installed";
  uint64_t start = 0;
  const std::string partition = tskfixture::sample_partition(disk, &start);
  // pic1's first folder cluster (one sector) names six live files.
  testsupport::FailingDisk failing(partition, {"26351+1"});
  REQUIRE_SERVED(failing);
  ensureApplication();
  testsupport::TempDir dir;
  setApplicationFolder(QString::fromStdString(dir.file("app")));

  ServedJob served(failing.path(), "fs.vfat", FsCodeFat32, WizardModeFiles);
  RecoveryJobContext &job = served.job;
  ASSERT_TRUE(runWorkerJob(&job, RecoveryThreadScan, 300000));
  QCoreApplication::processEvents();
  ASSERT_TRUE(job.rootFolder);
  EXPECT_TRUE(job.totals.folderEntriesUnreadable);

  const uint64_t photos[] = {396407, 396408, 396411, 396413};  // two JPEGs, a JPEG and a PNG
  for (uint64_t address : photos) {
    const std::vector<uint8_t> expected = tskfixture::icat(disk, address, "-o " + std::to_string(start));
    ASSERT_FALSE(expected.empty()) << address;
    bool found = false;
    forEachFile(job.rootFolder.get(), [&](VFSFileNode *file) {
      if (found || file->size != expected.size())
        return;
      QByteArray bytes;
      job.engines.readFileHead(file, &bytes, file->size);
      found = std::vector<uint8_t>(bytes.begin(), bytes.end()) == expected;
    });
    EXPECT_TRUE(found) << address;
  }
  job.engines.closeAll();
  setApplicationFolder(QString());
}

// A carved photo whose middle the disk cannot read fails its decode from the
// band on: it is kept up to its end mark, marked as holding unreadable parts,
// and written with zeros in the band only.
TEST(FailingDiskRecovery, ACarvedPictureOverAnUnreadableBandIsKept)
{
  REQUIRE_TOOL("/usr/bin/cjpeg");
  testsupport::TempDir dir;
  std::string ppm = "P6\n640 480\n255\n";
  const std::vector<uint8_t> noise = testsupport::random_bytes(640 * 480 * 3, 21);
  ppm.append(noise.begin(), noise.end());
  testsupport::write_file(dir.file("in.ppm"), ppm);
  ASSERT_EQ(testsupport::run("/usr/bin/cjpeg -quality 90 -outfile " + dir.file("in.jpg") + " " + dir.file("in.ppm")), 0);
  const std::vector<uint8_t> picture = testsupport::read_file(dir.file("in.jpg"));
  const uint64_t at = 128 * 1024;
  const uint64_t band = 192 * 1024;  // in the picture, 4 KiB long
  ASSERT_GT(picture.size(), band + 8192);
  std::vector<uint8_t> image(4 << 20, 0);
  std::copy(picture.begin(), picture.end(), image.begin() + at);
  testsupport::write_file(dir.file("disk.img"), image);
  testsupport::FailingDisk failing(dir.file("disk.img"), {std::to_string((at + band) / 512) + "+8"});
  REQUIRE_SERVED(failing);
  ensureApplication();
  setApplicationFolder(QString::fromStdString(dir.file("app")));

  ServedJob served(failing.path(), "disk.img", FsCodeNone, WizardModePhotos);
  RecoveryJobContext &job = served.job;
  ASSERT_TRUE(runWorkerJob(&job, RecoveryThreadScan, 300000));
  QCoreApplication::processEvents();
  ASSERT_TRUE(job.rootFolder);
  VFSFileNode *photo = nullptr;
  forEachFile(job.rootFolder.get(), [&](VFSFileNode *file) {
    if (file->startOffset == at)
      photo = file;
  });
  ASSERT_NE(photo, nullptr);
  EXPECT_LT(photo->recoverablePercent, 100);
  EXPECT_EQ(photo->size, picture.size());
  job.checkedFiles.insert(photo, photo);

  const std::string target = dir.file("target");
  const RecoveryOutcome outcome = recoverInto(&job, target);
  ASSERT_EQ(outcome.unreadable.size(), 1);
  std::vector<uint8_t> expected(image.begin() + at, image.begin() + at + photo->size);
  std::fill(expected.begin() + band, expected.begin() + band + 4096, 0);
  EXPECT_TRUE(testsupport::read_file(target + "/DqRecoveredFiles/" + outcome.unreadable[0].toStdString()) == expected);

  // Again into the same folder: the file takes a free name, the list names
  // that one, and each run keeps a list of its own.
  const RecoveryOutcome again = recoverInto(&job, target);
  ASSERT_EQ(again.unreadable.size(), 1);
  EXPECT_NE(again.unreadable[0], outcome.unreadable[0]);
  EXPECT_TRUE(testsupport::read_file(target + "/DqRecoveredFiles/" + again.unreadable[0].toStdString()) == expected);
  ASSERT_FALSE(again.listPath.isEmpty());
  EXPECT_NE(again.listPath, outcome.listPath);
  for (const RecoveryOutcome *run : {&outcome, &again}) {
    QFile list(run->listPath);
    ASSERT_TRUE(list.open(QIODevice::ReadOnly)) << run->listPath.toStdString();
    const QStringList lines = QString::fromUtf8(list.readAll()).split('\n');
    EXPECT_TRUE(lines.contains(run->unreadable[0])) << lines.join('|').toStdString();
  }

  job.engines.closeAll();
  setApplicationFolder(QString());
}
