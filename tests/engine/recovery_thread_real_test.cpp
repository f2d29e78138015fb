// The worker driving the real listing and carving engines over a FAT image.
#include <gtest/gtest.h>

#include "engine/app_folder.h"
#include "engine/recovery_engine_table.h"
#include "engine/recovery_job_context.h"
#include "engine/recovery_thread.h"
#include "engine/session_file.h"
#include "engine/volume.h"
#include "tests/engine/recovery_thread_fixture.h"
#include "tests/engine/scan_fixture.h"
#include "tests/engine/tsk_fixtures.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace {

using scanfixture::filesBelow;
using scanfixture::gradientPpm;

VFSFileNode *findFile(const VFSDirNode *folder, const QString &name)
{
  for (int i = 0; i < folder->fileCount(); i++)
    if (folder->fileAt(i)->name == name)
      return folder->fileAt(i);
  for (int i = 0; i < folder->folderCount(); i++)
    if (VFSFileNode *file = findFile(folder->folderAt(i), name))
      return file;
  return nullptr;
}

QByteArray sha256Of(const std::string &path)
{
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly))
    return QByteArray();
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&file);
  return hash.result().toHex();
}

VFSFileNode *findFileOfSize(const VFSDirNode *folder, quint64 size)
{
  for (int i = 0; i < folder->fileCount(); i++)
    if (folder->fileAt(i)->size == size)
      return folder->fileAt(i);
  for (int i = 0; i < folder->folderCount(); i++)
    if (VFSFileNode *file = findFileOfSize(folder->folderAt(i), size))
      return file;
  return nullptr;
}

}  // namespace

TEST(RecoveryThreadRealEngines, FastScanOfAnImageSavesTheTreeTotalsAndRecovers)
{
  tskfixture::require_fixture_tools();
  REQUIRE_TOOL("/usr/bin/cjpeg");
  ensureApplication();
  testsupport::TempDir dir;
  const std::string image = tskfixture::make_fat(dir);
  // A photo in space no directory entry names: only carving finds it.
  testsupport::write_file(dir.file("in.ppm"), gradientPpm(160, 120));
  tskfixture::must_run("/usr/bin/cjpeg -outfile " + dir.file("photo.jpg") + " " + dir.file("in.ppm"));
  tskfixture::must_run("/usr/bin/dd if=" + dir.file("photo.jpg") + " of=" + image +
                       " bs=1M seek=12 conv=notrunc status=none");
  setApplicationFolder(QString::fromStdString(dir.file("app")));
  const QByteArray imageBefore = sha256Of(image);
  ASSERT_FALSE(imageBefore.isEmpty());

  const QString imagePath = QString::fromStdString(image);
  ImageVolume volume("fat.img", imagePath, QFileInfo(imagePath).size(), 0, 512, FsCodeFat16, 1);
  RecoveryJobContext job;
  job.selectedVolume = &volume;
  job.wizardMode = WizardModeFiles;
  ASSERT_TRUE(runWorkerJob(&job, RecoveryThreadScan, 120000));
  QCoreApplication::processEvents();

  ASSERT_TRUE(job.rootFolder);
  ASSERT_EQ(job.rootFolder->folderCount(), 2);
  const int listed = filesBelow(job.rootFolder->folderAt(0));
  const int carved = filesBelow(job.rootFolder->folderAt(1));
  EXPECT_GE(listed, 5);
  EXPECT_GE(carved, 1);
  VolumeDescriptor header;
  ASSERT_TRUE(readVolumeDescriptor(QString::fromStdString(dir.file("app/dqdr_fdr.pro")), &header));
  EXPECT_EQ(header.volumeKind, quint32(VolumeImage));
  EXPECT_EQ(header.totals.filesFound, quint64(listed + carved));
  EXPECT_EQ(job.totals.filesFound, quint64(listed + carved));

  // The live text file, recovered under the image's name and its folder path.
  VFSFileNode *text = findFile(job.rootFolder->folderAt(0), "b.txt");
  ASSERT_NE(text, nullptr);
  job.checkedFiles.insert(text, text);
  // The carved photo, recovered through the worker from its runs.
  const std::vector<uint8_t> photo = testsupport::read_file(dir.file("photo.jpg"));
  VFSFileNode *carvedPhoto = findFileOfSize(job.rootFolder->folderAt(1), photo.size());
  ASSERT_NE(carvedPhoto, nullptr);
  job.checkedFiles.insert(carvedPhoto, carvedPhoto);
  const std::string target = dir.file("target");
  job.engines.setTargetFolderOnAll(QString::fromStdString(target + "/"));
  ASSERT_TRUE(runWorkerJob(&job, RecoveryThreadRecover, 60000));
  const std::vector<uint8_t> recovered = testsupport::read_file(target + "/DqRecoveredFiles/fat.img/File System/b.txt");
  EXPECT_EQ(std::string(recovered.begin(), recovered.end()), "hello from a live file\n");
  const std::string photoOut =
      target + "/DqRecoveredFiles/" + (carvedPhoto->parent->fullPath() + carvedPhoto->name).toStdString();
  EXPECT_EQ(sha256Of(photoOut), sha256Of(dir.file("photo.jpg"))) << photoOut;
  // Neither the scan nor the recovery changed a byte of what was scanned.
  EXPECT_EQ(sha256Of(image), imageBefore);

  job.engines.closeAll();
  setApplicationFolder(QString());
}

// A whole-disk image lists each partition the listing engine reads into a
// folder of its own, recovers through that partition's engine, and keeps
// doing so once cut short inside its last partition.
TEST(RecoveryThreadRealEngines, WholeDiskImageListsEachPartition)
{
  tskfixture::require_fixture_tools();
  REQUIRE_TOOL("/usr/sbin/sfdisk");
  ensureApplication();
  testsupport::TempDir dir, ntfsDir, fatDir;
  const std::string ntfs = tskfixture::make_ntfs(ntfsDir);
  const std::string fat = tskfixture::make_fat(fatDir);
  const std::string blank = dir.file("blank.img");
  tskfixture::must_run("/usr/bin/truncate -s 1M " + blank);
  const std::string image = tskfixture::make_disk(dir, {{ntfs, 0x07}, {blank, 0x83}, {fat, 0x0e}});
  setApplicationFolder(QString::fromStdString(dir.file("app")));
  const QString imagePath = QString::fromStdString(image);
  const std::vector<uint8_t> deletedFat = testsupport::read_file(fatDir.file("a.bin"));

  for (const quint64 cut : {quint64(0), quint64(3) << 20}) {
    SCOPED_TRACE(cut);
    if (cut != 0)
      tskfixture::must_run("/usr/bin/truncate -s -" + std::to_string(cut) + " " + image);
    ImageVolume volume("disk.img", imagePath, QFileInfo(imagePath).size(), 0, 512, 0, 1);
    RecoveryJobContext job;
    job.selectedVolume = &volume;
    job.wizardMode = WizardModeFiles;
    ASSERT_TRUE(runWorkerJob(&job, RecoveryThreadScan, 120000));
    QCoreApplication::processEvents();
    ASSERT_TRUE(job.rootFolder);
    QStringList top;
    for (int i = 0; i < job.rootFolder->folderCount(); i++)
      top << job.rootFolder->folderAt(i)->name;
    // The blank partition holds nothing the listing engine reads.
    EXPECT_EQ(top, QStringList({"Raw Files", "0 NTFS", "1 FAT16"}));
    ASSERT_EQ(top.size(), 3);
    const VFSDirNode *ntfsFiles = job.rootFolder->folderAt(1)->folderAt(0);
    const VFSDirNode *fatFiles = job.rootFolder->folderAt(2)->folderAt(0);
    EXPECT_EQ(ntfsFiles->name, "File System");
    EXPECT_NE(findFile(ntfsFiles, "x.bin"), nullptr);
    EXPECT_EQ(findFile(fatFiles, "x.bin"), nullptr);
    // docs/a.bin, deleted; the listing loses its first letter.
    const VFSDirNode *docs = nullptr;
    for (int i = 0; i < fatFiles->folderCount(); i++)
      if (fatFiles->folderAt(i)->name == "docs")
        docs = fatFiles->folderAt(i);
    ASSERT_NE(docs, nullptr);
    VFSFileNode *deleted = findFile(docs, "_.bin");
    ASSERT_NE(deleted, nullptr);

    job.checkedFiles.insert(deleted, deleted);
    const std::string target = dir.file("target" + std::to_string(cut));
    job.engines.setTargetFolderOnAll(QString::fromStdString(target + "/"));
    ASSERT_TRUE(runWorkerJob(&job, RecoveryThreadRecover, 60000));
    EXPECT_EQ(testsupport::read_file(target + "/DqRecoveredFiles/disk.img/1 FAT16/File System/docs/_.bin"),
              deletedFat);
    job.engines.closeAll();
  }
  setApplicationFolder(QString());
}
