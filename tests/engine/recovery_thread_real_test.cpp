// The worker driving the real listing and carving engines over a FAT image.
#include <gtest/gtest.h>

#include "engine/app_folder.h"
#include "engine/image_volume.h"
#include "engine/recovery_engine_table.h"
#include "engine/recovery_job_context.h"
#include "engine/recovery_thread.h"
#include "engine/session_file.h"
#include "engine/volume.h"
#include "engine/volume_manager.h"
#include "tests/engine/recovery_thread_fixture.h"
#include "tests/engine/scan_fixture.h"
#include "tests/engine/tsk_fixtures.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

using scanfixture::filesBelow;
using scanfixture::gradientPpm;

// Searches depth first, a folder's own files before its subfolders, and returns the first exact
// match or null. Where a name occurs twice, the caller has to pass a narrower folder.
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

// Returns the hash as hex, or an empty array when the file cannot be opened. That is why the
// image's first hash is checked for emptiness before it serves as the reference.
QByteArray sha256Of(const std::string &path)
{
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly))
    return QByteArray();
  QCryptographicHash hash(QCryptographicHash::Sha256);
  // Reads the device to its end in pieces, so a large image is not loaded whole.
  hash.addData(&file);
  return hash.result().toHex();
}

// Same walk as `findFile`, but by exact byte size, for a carved file whose name the test does not
// know beforehand. The first file of that size wins.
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
  // Puts the photo 12 MiB into the image. Without `conv=notrunc`, dd would cut the image off there
  // and lose all that follows.
  tskfixture::must_run("/usr/bin/dd if=" + dir.file("photo.jpg") + " of=" + image +
                       " bs=1M seek=12 conv=notrunc status=none");
  // A process-wide setting that sends the saved session into the temporary folder. It is reset at
  // the end because the folder is deleted with the test.
  setApplicationFolder(QString::fromStdString(dir.file("app")));
  // Taken after the photo is planted, so a later difference can only come from the scan or the
  // recovery.
  const QByteArray imageBefore = sha256Of(image);
  ASSERT_FALSE(imageBefore.isEmpty());

  const QString imagePath = QString::fromStdString(image);
  ImageVolume volume("fat.img", imagePath, QFileInfo(imagePath).size(), 0, 512, FsCodeFat16, 1);
  RecoveryJobContext job;
  job.selectedVolume = &volume;
  job.wizardMode = WizardModeFiles;
  ASSERT_TRUE(runWorkerJob(&job, RecoveryThreadScan, 120000));
  // Delivers what the worker queued for this thread before the job is looked at.
  QCoreApplication::processEvents();

  ASSERT_TRUE(job.rootFolder);
  // One folder per pass: index 0 holds what was listed, index 1 what was carved.
  ASSERT_EQ(job.rootFolder->folderCount(), 2);
  const int listed = filesBelow(job.rootFolder->folderAt(0));
  const int carved = filesBelow(job.rootFolder->folderAt(1));
  EXPECT_GE(listed, 5);
  EXPECT_GE(carved, 1);
  VolumeDescriptor header;
  ASSERT_TRUE(readVolumeDescriptor(QString::fromStdString(dir.file("app/dqdr_fdr.pro")), &header));
  EXPECT_EQ(header.volumeKind, quint32(VolumeImage));
  // The totals cover both passes, and the saved header must agree with the job in memory.
  EXPECT_EQ(header.totals.filesFound, quint64(listed + carved));
  EXPECT_EQ(job.totals.filesFound, quint64(listed + carved));

  // The live text file, recovered under the image's name and its folder path.
  VFSFileNode *text = findFile(job.rootFolder->folderAt(0), "b.txt");
  ASSERT_NE(text, nullptr);
  job.checkedFiles.insert(text, text);
  // The carved photo, recovered through the worker from its runs.
  const std::vector<uint8_t> photo = testsupport::read_file(dir.file("photo.jpg"));
  // Finding the exact size already shows that carving found the photo's true end.
  VFSFileNode *carvedPhoto = findFileOfSize(job.rootFolder->folderAt(1), photo.size());
  ASSERT_NE(carvedPhoto, nullptr);
  job.checkedFiles.insert(carvedPhoto, carvedPhoto);
  const std::string target = dir.file("target");
  // Reaches only engines that are in the table, so it comes after the scan that filled it.
  job.engines.setTargetFolderOnAll(QString::fromStdString(target + "/"));
  ASSERT_TRUE(runWorkerJob(&job, RecoveryThreadRecover, 60000));
  const std::vector<uint8_t> recovered = testsupport::read_file(target + "/DqRecoveredFiles/fat.img/File System/b.txt");
  EXPECT_EQ(std::string(recovered.begin(), recovered.end()), "hello from a live file\n");
  // `fullPath` starts with the image's name and ends in a slash, so the file name can follow
  // directly.
  const std::string photoOut =
      target + "/DqRecoveredFiles/" + (carvedPhoto->parent->fullPath() + carvedPhoto->name).toStdString();
  EXPECT_EQ(sha256Of(photoOut), sha256Of(dir.file("photo.jpg"))) << photoOut;
  // Neither the scan nor the recovery changed a byte of what was scanned.
  EXPECT_EQ(sha256Of(image), imageBefore);

  // Closes the engines while the volume and the image they read still exist.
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
  // An empty partition between the two real ones, to show that it neither gets a folder nor stops
  // the listing of the one after it.
  tskfixture::must_run("/usr/bin/truncate -s 1M " + blank);
  const std::string image = tskfixture::make_disk(dir, {{ntfs, 0x07}, {blank, 0x83}, {fat, 0x0e}});
  setApplicationFolder(QString::fromStdString(dir.file("app")));
  const QString imagePath = QString::fromStdString(image);
  // The bytes of the file that was deleted inside the FAT volume, to compare with what is
  // recovered.
  const std::vector<uint8_t> deletedFat = testsupport::read_file(fatDir.file("a.bin"));

  // The first round uses the whole image, the second the same image with 3 MiB (3145728 bytes) cut
  // from its end, which falls in the FAT partition because that comes last.
  for (const quint64 cut : {quint64(0), quint64(3) << 20}) {
    SCOPED_TRACE(cut);
    if (cut != 0)
      tskfixture::must_run("/usr/bin/truncate -s -" + std::to_string(cut) + " " + image);
    // The size is read again after the cut, so the volume never claims bytes the file no longer
    // has.
    ImageVolume volume("disk.img", imagePath, QFileInfo(imagePath).size(), 0, 512, 0, 1);
    RecoveryJobContext job;
    job.selectedVolume = &volume;
    job.wizardMode = WizardModeFiles;
    ASSERT_TRUE(runWorkerJob(&job, RecoveryThreadScan, 120000));
    QCoreApplication::processEvents();
    ASSERT_TRUE(job.rootFolder);
    // The numbers in the names count the partitions that were listed, not their places in the
    // partition table: FAT16 is the third entry but gets 1, since the blank one is passed over.
    QStringList top;
    for (int i = 0; i < job.rootFolder->folderCount(); i++)
      top << job.rootFolder->folderAt(i)->name;
    // The blank partition holds nothing the listing engine reads.
    EXPECT_EQ(top, QStringList({"Raw Files", "0 NTFS", "1 FAT16"}));
    // Must stop the test on a mismatch, because the lines below index folders 1 and 2.
    ASSERT_EQ(top.size(), 3);
    const VFSDirNode *ntfsFiles = job.rootFolder->folderAt(1)->folderAt(0);
    const VFSDirNode *fatFiles = job.rootFolder->folderAt(2)->folderAt(0);
    EXPECT_EQ(ntfsFiles->name, "File System");
    // `x.bin` exists on the NTFS side only, so finding it under FAT would mean that the
    // partitions' files were mixed up.
    EXPECT_NE(findFile(ntfsFiles, "x.bin"), nullptr);
    EXPECT_EQ(findFile(fatFiles, "x.bin"), nullptr);
    // docs/a.bin, deleted; the listing loses its first letter.
    const VFSDirNode *docs = nullptr;
    for (int i = 0; i < fatFiles->folderCount(); i++)
      if (fatFiles->folderAt(i)->name == "docs")
        docs = fatFiles->folderAt(i);
    ASSERT_NE(docs, nullptr);
    // Deleting a FAT entry overwrites the first byte of its name, so `a.bin` comes back as
    // `_.bin`.
    VFSFileNode *deleted = findFile(docs, "_.bin");
    ASSERT_NE(deleted, nullptr);

    job.checkedFiles.insert(deleted, deleted);
    // Each round gets a target of its own, `target0` and then `target3145728`, so the second
    // cannot pass on the first one's file.
    const std::string target = dir.file("target" + std::to_string(cut));
    job.engines.setTargetFolderOnAll(QString::fromStdString(target + "/"));
    ASSERT_TRUE(runWorkerJob(&job, RecoveryThreadRecover, 60000));
    EXPECT_EQ(testsupport::read_file(target + "/DqRecoveredFiles/disk.img/1 FAT16/File System/docs/_.bin"),
              deletedFat);
    job.engines.closeAll();
  }
  setApplicationFolder(QString());
}

// A deep scan stopped while it carves leaves its bar where it stopped, and
// the finished fast scan's saved result stays in place of the stopped one.
TEST(RecoveryThreadRealEngines, AStoppedDeepScanKeepsTheFinishedResult)
{
  tskfixture::require_fixture_tools();
  ensureApplication();
  testsupport::TempDir dir;
  const std::string image = tskfixture::make_fat(dir);
  setApplicationFolder(QString::fromStdString(dir.file("app")));
  const QString imagePath = QString::fromStdString(image);
  ImageVolume volume("fat.img", imagePath, QFileInfo(imagePath).size(), 0, 512, FsCodeFat16, 1);
  RecoveryJobContext job;
  job.selectedVolume = &volume;
  job.wizardMode = WizardModeFiles;
  ASSERT_TRUE(runWorkerJob(&job, RecoveryThreadScan, 120000));
  QCoreApplication::processEvents();
  const std::string saved = dir.file("app/dqdr_fdr.pro");
  // The bytes of the finished result, which the stopped scan below must leave unchanged.
  const std::vector<uint8_t> fastSession = testsupport::read_file(saved);
  VolumeDescriptor fast;
  ASSERT_TRUE(readVolumeDescriptor(QString::fromStdString(saved), &fast));
  ASSERT_FALSE(fast.totals.stopped);
  EXPECT_FALSE(job.keptSavedResult);

  // The user stops the deep scan once the listing is done: the carving
  // engine hears the stop before its pass.
  struct Seen {
    RecoveryEngine *carving = nullptr;
    QList<int> barAfterStop;
  };
  auto seen = std::make_shared<Seen>();
  // Wraps the real factory: the engines are genuine, with handlers attached before the worker gets
  // them.
  job.engines.setCreator([seen](int kind, Volume *target, int slot) {
    const RecoveryEngineRoles made = newRecoveryEngineOfKind(kind, target, slot);
    if (kind == RecoveryEngineKindCarving) {
      seen->carving = made.engine;
      // The direct connection runs the handler inside the emit, so the cancel flag is read at the
      // moment the bar moves. A queued call would see it too late.
      QObject::connect(
          made.engine, &RecoveryEngine::updateProgressBar, made.engine,
          [seen](int value, bool absolute) {
            if (absolute && seen->carving->cancelRequested())
              seen->barAfterStop << value;
          },
          Qt::DirectConnection);
    } else {
      // The listing's tree updates act as the user's click. The null check covers an update that
      // arrives before a carving engine exists, and later updates merely set the same flag again.
      QObject::connect(
          made.engine, &RecoveryEngine::updateDirTree, made.engine,
          [seen] {
            if (seen->carving != nullptr)
              seen->carving->setCancelRequested(true);
          },
          Qt::DirectConnection);
    }
    return made;
  });
  // The second scan runs on the same job, so it has a finished result to protect.
  job.deepScan = 1;
  ASSERT_TRUE(runWorkerJob(&job, RecoveryThreadScan, 120000));
  QCoreApplication::processEvents();
  EXPECT_TRUE(job.totals.stopped);
  // 10000 is the full bar, which a stopped pass must not report.
  EXPECT_FALSE(seen->barAfterStop.contains(10000)) << seen->barAfterStop.size();
  EXPECT_TRUE(job.keptSavedResult);
  EXPECT_EQ(testsupport::read_file(saved), fastSession);
  // No half-made session may stay beside the saved one.
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(saved + ".new")));

  job.engines.closeAll();
  setApplicationFolder(QString());
}

// A scan whose carving pass cannot search its volume ends as failed, with
// its reason, and leaves the saved result alone.
TEST(RecoveryThreadRealEngines, ACarvingPassThatCannotRunFails)
{
  ensureApplication();
  testsupport::TempDir dir;
  setApplicationFolder(QString::fromStdString(dir.file("app")));
  const std::string saved = dir.file("app/dqdr_pdr.pro");
  // The folder has to exist before the earlier result can be planted in it.
  QDir().mkpath(QString::fromStdString(dir.file("app")));
  testsupport::write_file(saved, std::string("an earlier result"));
  // Nothing creates this file, so the volume claims 1 MiB that cannot be opened.
  const QString gone = QString::fromStdString(dir.file("gone.img"));
  ImageVolume volume("gone.img", gone, 1 << 20, 0, 512, 0, 1);
  RecoveryJobContext job;
  job.selectedVolume = &volume;
  job.wizardMode = WizardModePhotos;
  // True only means that the worker ended in time. Whether the scan worked is told by the totals.
  ASSERT_TRUE(runWorkerJob(&job, RecoveryThreadScan, 60000));
  QCoreApplication::processEvents();
  // A failure carries a reason and is kept apart from a stop by the user, so both are checked.
  EXPECT_FALSE(job.totals.failure.isEmpty());
  EXPECT_FALSE(job.totals.stopped);
  EXPECT_EQ(job.totals.filesFound, 0u);
  const std::vector<uint8_t> kept = testsupport::read_file(saved);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "an earlier result");
  job.engines.closeAll();
  setApplicationFolder(QString());
}

// A loaded image opens as the engines read it: a DOSEMU image's header is
// skipped, so its FAT32 volume is listed whole, as the bare volume is; an
// EWF evidence file is refused with what to do instead.
TEST(RecoveryThreadRealEngines, ALoadedImageOpensBehindItsHeader)
{
  tskfixture::require_fixture_tools();
  ensureApplication();
  testsupport::TempDir dir;
  setApplicationFolder(QString::fromStdString(dir.file("app")));
  // 80 cylinders of 16 heads and 63 sectors.
  const uint64_t diskBytes = 80ull * 16 * 63 * 512;
  const std::string bare = dir.file("fat32.img");
  const std::string m = "MTOOLS_SKIP_CHECK=1 ";
  tskfixture::must_run("/usr/bin/truncate -s " + std::to_string(diskBytes) + " " + bare);
  // One sector per cluster gives a little under 80640 clusters, above the 65525 that FAT32 needs.
  // Two sectors per cluster would halve that and fall short.
  tskfixture::must_run("/usr/sbin/mkfs.fat -F 32 -s 1 " + bare + " >/dev/null");
  testsupport::write_file(dir.file("a.txt"), std::string("first\n"));
  testsupport::write_file(dir.file("b.bin"), testsupport::random_bytes(9000, 7));
  tskfixture::must_run(m + "/usr/bin/mmd -i " + bare + " ::docs");
  tskfixture::must_run(m + "/usr/bin/mcopy -i " + bare + " " + dir.file("a.txt") + " ::/");
  tskfixture::must_run(m + "/usr/bin/mcopy -i " + bare + " " + dir.file("b.bin") + " ::docs/");
  // The header is exactly as long as the data offset written into it below, 128 bytes. The two
  // must change together.
  std::vector<uint8_t> wrapped(128, 0);
  memcpy(wrapped.data(), "DOSEMU", 6);
  const uint32_t fields[4] = {16, 63, 80, 128};  // heads, sectors, cylinders, data offset
  // The four 32-bit fields fill bytes 7 to 22 and are copied in the host's byte order.
  memcpy(wrapped.data() + 7, fields, sizeof fields);
  const std::vector<uint8_t> volumeBytes = testsupport::read_file(bare);
  // The volume now starts at byte 128, which is no multiple of 512, so a reader that ignores the
  // offset finds no sector where it expects one.
  wrapped.insert(wrapped.end(), volumeBytes.begin(), volumeBytes.end());
  const std::string dosemu = dir.file("fat32.hdimage");
  testsupport::write_file(dosemu, wrapped);

  VolumeManagerWin32 machine(false);
  QSet<QString> listed[2];
  const std::string images[2] = {bare, dosemu};
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(images[i]);
    QString refusal;
    Volume *volume = openImageVolume(&machine, QString::fromStdString(images[i]), &refusal);
    ASSERT_NE(volume, nullptr) << refusal.toStdString();
    // The header is not counted: the wrapped file is 128 bytes longer, yet both volumes report the
    // same size.
    EXPECT_EQ(volume->size(), diskBytes);
    EXPECT_EQ(volume->fsCode(), FsCodeFat32);
    RecoveryJobContext job;
    job.selectedVolume = volume;
    job.wizardMode = WizardModeFiles;
    ASSERT_TRUE(runWorkerJob(&job, RecoveryThreadScan, 120000));
    QCoreApplication::processEvents();
    ASSERT_TRUE(job.rootFolder);
    const VFSDirNode *fileSystem = job.rootFolder->folderAt(0);
    ASSERT_EQ(fileSystem->name, "File System");
    // The first path part is the image's own name and differs between the two, so it is dropped
    // before comparing. A file that is not found is left out and shows up as a smaller set.
    for (const QString &name : {"a.txt", "b.bin"})
      if (const VFSFileNode *file = findFile(fileSystem, name))
        listed[i] << file->parent->fullPath().section('/', 1) + file->name;
    job.engines.closeAll();
  }
  // The bare image is held against the known files and the wrapped one against the bare, so two
  // equally empty listings cannot pass.
  EXPECT_EQ(listed[0], QSet<QString>({"File System/a.txt", "File System/docs/b.bin"}));
  EXPECT_EQ(listed[1], listed[0]);

  std::vector<uint8_t> ewf = {0x45, 0x56, 0x46, 0x09, 0x0D, 0x0A, 0xFF, 0x00};
  ewf.resize(64 * 1024, 0);
  testsupport::write_file(dir.file("case.E01"), ewf);
  QString refusal;
  EXPECT_EQ(openImageVolume(&machine, QString::fromStdString(dir.file("case.E01")), &refusal), nullptr);
  // The message has to name both the format and the tool that converts it, so the user knows how
  // to go on.
  EXPECT_TRUE(refusal.contains("EWF") && refusal.contains("ewfexport")) << refusal.toStdString();
  setApplicationFolder(QString());
}
