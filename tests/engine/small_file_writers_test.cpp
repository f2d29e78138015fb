// Small recovered files written out by writer threads while the worker
// reads the next ones: each lands whole under its own free name or not at
// all, and the job tells which, in the order of the files.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <vector>

#include "engine/image_volume.h"
#include "engine/volume.h"
#include "engine/recovered_file_writers.h"
#include "engine/recovery_engine_carver.h"
#include "engine/recovery_engine_table.h"
#include "engine/recovery_job_context.h"
#include "engine/recovery_thread.h"
#include "tests/engine/recovery_thread_fixture.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::TempDir;

// The bytes follow from seed and position alone, so a test can build the expected content again
// later. The i >> 8 term shifts the pattern by one per 256 bytes: with seed 1, byte 0 is 131 and
// byte 256 is 132, so a 256-byte block in the wrong place shows.
QByteArray bytesOf(int seed, int size)
{
  QByteArray bytes(size, Qt::Uninitialized);
  for (int i = 0; i < size; i++)
    bytes[i] = static_cast<char>((seed * 131 + i * 7 + (i >> 8)) & 0xff);
  return bytes;
}

// A file that cannot be opened gives the same empty array as an empty file, so a test that must
// tell the two apart also has to look at the entries on disk.
QByteArray contentOf(const QString &path)
{
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every entry below `folder`, hidden ones too, as paths under it.
QStringList entriesBelow(const QString &folder)
{
  QStringList found;
  // A leftover with a leading dot would be skipped without the Hidden flag. The iterator promises
  // no order, hence the sort afterwards; a caller has to sort the list it compares with.
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext())
    found << QDir(folder).relativeFilePath(it.next());
  found.sort();
  return found;
}

}  // namespace

TEST(RecoveredFileWriters, EachFileLandsWholeAndOneNameIsGivenOutInTurn)
{
  TempDir dir;
  const QString target = QString::fromStdString(dir.file("out"));
  // Only b is made here, for the earlier file; a and c do not exist yet when files are submitted
  // into them.
  ASSERT_TRUE(QDir().mkpath(target + "/b"));
  {
    QFile earlier(target + "/b/taken.bin");
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("an earlier run's file");
  }
  struct Given {
    QString path;
    QByteArray bytes;
    QString expected;  // the name it must take
  };
  std::vector<Given> given;
  for (int i = 0; i < 300; i++) {
    const QString path = QStringLiteral("%1/%2/f%3.jpg").arg(target).arg(QChar('a' + i % 3)).arg(i);
    given.push_back({path, bytesOf(i, 100 + i * 37), path});
  }
  // One name asked for again and again takes its numbers in the order given.
  for (int i = 0; i < 5; i++)
    given.push_back({target + "/a/same.bin", bytesOf(1000 + i, 999),
                     target + (i == 0 ? QStringLiteral("/a/same.bin") : QStringLiteral("/a/same%1.bin").arg(i - 1))});
  // This name is taken by a file on disk, not by an earlier submission, yet the numbering is the
  // same: the first free name adds 0.
  given.push_back({target + "/b/taken.bin", bytesOf(2000, 5000), target + "/b/taken0.bin"});
  // An empty file must still be created. contentOf cannot prove that, since a missing file reads
  // as empty too; the entry count at the end does.
  given.push_back({target + "/c/empty.bin", QByteArray(), target + "/c/empty.bin"});

  RecoveredFileWriters writers(3);
  std::vector<RecoveredFileWriters::Ticket> tickets;
  for (const Given &file : given)
    tickets.push_back(writers.submit(file.path, file.bytes));
  for (size_t i = 0; i < given.size(); i++) {
    SCOPED_TRACE(given[i].path.toStdString());
    // Index i of tickets matches index i of given. The file is read back right after take returns,
    // so the write must be complete by then.
    const RecoveredFileWriters::Outcome outcome = writers.take(tickets[i]);
    EXPECT_TRUE(outcome.written);
    EXPECT_FALSE(outcome.targetFull);
    EXPECT_EQ(outcome.path, given[i].expected);
    EXPECT_EQ(contentOf(given[i].expected), given[i].bytes);
  }
  EXPECT_EQ(contentOf(target + "/b/taken.bin"), QByteArray("an earlier run's file"));
  // 300 + 5 + 1 + 1 files are given, so 308 entries are expected with the earlier one; a leftover
  // temporary file would raise the count.
  EXPECT_EQ(entriesBelow(target).size(), static_cast<int>(given.size()) + 1);
}

// Whatever a drop catches, a write is either whole under its name or was
// never there; nothing half-written or hidden is left.
TEST(RecoveredFileWriters, ADroppedWriteLeavesNothing)
{
  TempDir dir;
  const QString target = QString::fromStdString(dir.file("out"));
  RecoveredFileWriters writers(1);
  std::vector<RecoveredFileWriters::Ticket> tickets;
  for (int i = 0; i < 400; i++)
    tickets.push_back(writers.submit(QStringLiteral("%1/f%2.bin").arg(target).arg(i), bytesOf(i, 3000)));
  // How many of the 400 writes have begun by now depends on timing, so no number is expected.
  // Dropped tickets are still taken below, and the written flag picks the check for each.
  writers.dropUnstarted();
  QStringList written;
  for (int i = 0; i < 400; i++) {
    const RecoveredFileWriters::Outcome outcome = writers.take(tickets[static_cast<size_t>(i)]);
    const QString path = QStringLiteral("%1/f%2.bin").arg(target).arg(i);
    EXPECT_FALSE(outcome.targetFull);
    if (outcome.written) {
      EXPECT_EQ(contentOf(path), bytesOf(i, 3000)) << i;
      written << QStringLiteral("f%1.bin").arg(i);
    } else {
      EXPECT_FALSE(QFileInfo::exists(path)) << i;
    }
  }
  // The names were added by number, while entriesBelow sorts them as text, which puts f10.bin
  // before f2.bin.
  written.sort();
  EXPECT_EQ(entriesBelow(target), written);
}

namespace {

// Many small carved files of a random image, ticked for recovery through the
// worker and the carving engine.
struct SmallCarvedFiles {
  // Members are initialised in the order of their declaration: dir, image, imagePath, volume. The
  // comma expression for imagePath first writes the image to disk and then yields its path, so the
  // file exists before volume is given that path. Moving the declarations would break this.
  SmallCarvedFiles()
      : image(testsupport::random_bytes(8 << 20, 5)),
        imagePath((testsupport::write_file(dir.file("image.dd"), image), dir.file("image.dd"))),
        volume(QStringLiteral("image.dd"), QString::fromStdString(imagePath), image.size(), 0, 512, 0, 1)
  {
    ensureApplication();
    job.selectedVolume = &volume;
    job.wizardMode = WizardModePhotos;
    job.rootFolder = std::make_unique<VFSDirNode>(QStringLiteral("image.dd"), nullptr);
    VFSDirNode *folder = job.rootFolder->appendFolder(QStringLiteral("Raw Files"))->appendFolder("Pictures (jpg)");
    RecoveryEngine *engine = job.engines.create(RecoveryEngineKindCarving, &volume, 1).engine;
    EXPECT_TRUE(engine != nullptr && engine->openVolume());
    for (int i = 0; i < kFiles; i++) {
      // Starts are 0x9000 (36864) bytes apart and the largest size is 3000 + 199 * 97 = 22303, so
      // no two files overlap, and the last one ends inside the 8 MiB image. The first two starts
      // give the names f0000008.jpg and f0000080.jpg.
      const quint64 start = 0x1000 + static_cast<quint64>(i) * 0x9000;
      const quint64 size = 3000 + static_cast<quint64>(i) * 97;
      const QVector<VFSExtent> runs = {{start, start + size - 1, 1}};
      VFSFileNode *file = folder->appendFile(
          VFSFileNode(QStringLiteral("f%1.jpg").arg(start / 512, 7, 10, QChar('0')), folder, 100, QDateTime(), size,
                      start, 1, start, &runs, 0));
      files.push_back(file);
      job.checkedFiles.insert(file, file);
    }
  }

  QString outputOf(const VFSFileNode *file) const
  {
    return QStringLiteral("image.dd/Raw Files/Pictures (jpg)/") + file->name;
  }

  QByteArray bytesOf(const VFSFileNode *file) const
  {
    const auto *at = reinterpret_cast<const char *>(image.data()) + file->startOffset;
    return QByteArray(at, static_cast<int>(file->size));
  }

  // Recovers every ticked file into `target`; the worker's report is kept
  // in `thread`.
  void recoverInto(RdkRecoveryThread *thread, const std::string &target)
  {
    job.engines.setTargetFolderOnAll(QString::fromStdString(target + "/"));
    thread->setMode(RecoveryThreadRecover);
    // Claims 1 TiB whatever the target really has, so the figure given to the thread does not
    // reveal a tiny target.
    thread->setTargetFreeSpace(quint64(1) << 40);
    thread->grantTargetPermits();
    thread->start();
    EXPECT_TRUE(thread->wait(120000));
  }

  static const int kFiles = 200;
  TempDir dir;
  std::vector<uint8_t> image;
  std::string imagePath;
  ImageVolume volume;
  RecoveryJobContext job;
  std::vector<VFSFileNode *> files;
};

}  // namespace

TEST(SmallFileRecovery, TwoRecoveriesIntoOneTargetKeepEveryFileUnderAFreeName)
{
  SmallCarvedFiles f;
  const std::string target = f.dir.file("target");
  const QString base = QString::fromStdString(target + "/DqRecoveredFiles/");
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    RdkRecoveryThread thread(&f.job);
    f.recoverInto(&thread, target);
    EXPECT_TRUE(thread.unwrittenFiles().isEmpty()) << thread.unwrittenFiles().join(' ').toStdString();
    EXPECT_FALSE(thread.targetWasFull());
    for (const VFSFileNode *file : f.files) {
      QString path = base + f.outputOf(file);
      // The first round holds the plain names, so f0000008.jpg becomes f00000080.jpg. Its eight
      // digits cannot clash with the seven-digit names of other files.
      if (round == 1)
        path.replace(QStringLiteral(".jpg"), QStringLiteral("0.jpg"));
      EXPECT_EQ(contentOf(path), f.bytesOf(file)) << path.toStdString();
    }
  }
  EXPECT_EQ(entriesBelow(base).size(), 2 * SmallCarvedFiles::kFiles);
}

// A target that fills while files are being written aside: every file is
// either there whole or named as not written, in the order of the files,
// never both, and nothing half-written is left.
TEST(SmallFileRecovery, ATargetThatFillsListsEveryFileNotWrittenInOrder)
{
  SmallCarvedFiles f;
  const std::string tiny = f.dir.file("tiny");
  ASSERT_EQ(testsupport::run("mkdir -p '" + tiny + "'"), 0);
  // The files add up to about 2.5 million bytes against 262144 here, so the target must fill,
  // while the first file of 3000 bytes fits easily.
  if (testsupport::run("mount -t tmpfs -o size=256k tmpfs '" + tiny + "' 2>/dev/null") != 0)
    GTEST_SKIP() << "a small file system cannot be mounted here";
  RdkRecoveryThread thread(&f.job);
  f.recoverInto(&thread, tiny);
  const QString base = QString::fromStdString(tiny + "/DqRecoveredFiles/");
  QStringList expectedUnwritten, written;
  for (const VFSFileNode *file : f.files) {
    const QString path = base + f.outputOf(file);
    if (QFileInfo::exists(path)) {
      EXPECT_EQ(contentOf(path), f.bytesOf(file)) << path.toStdString();
      written << f.outputOf(file);
    } else {
      expectedUnwritten << f.outputOf(file);
    }
  }
  // The listing is taken before the unmount, which makes the files vanish. The checks after it use
  // just what was gathered, and the temporary folder is free of the mount when it is removed.
  const QStringList left = entriesBelow(base);
  testsupport::run("umount '" + tiny + "'");
  EXPECT_TRUE(thread.targetWasFull());
  // Both lists must hold something, or the comparisons below could pass without a target that
  // filled midway.
  EXPECT_FALSE(written.isEmpty());
  EXPECT_FALSE(expectedUnwritten.isEmpty());
  EXPECT_EQ(thread.unwrittenFiles(), expectedUnwritten);
  written.sort();
  EXPECT_EQ(left, written);
}
