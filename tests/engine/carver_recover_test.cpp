/*
 * Checks how the engine copies a file out of an image. The fixture writes 4 MiB of random data to
 * `image.dd`, opens it through `CarverOnImage` and keeps the same bytes in memory. A test
 * describes a file by a size and a list of runs, hands that node to `recoverFile` or
 * `readFileHead`, and compares the outcome with slices of the image. Where a copy is cancelled or
 * a write fails, the test also looks for leftovers in the output folder.
 */
#include "tests/engine/carver_fixture.h"

#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QSignalSpy>

#include <csignal>

#include "tests/support/test_support.h"

using namespace carvertest;
using testsupport::TempDir;

namespace {

const QString kRelative = QStringLiteral("image.dd/Raw Files/Pictures (jpg)/f0000128.jpg");

struct RecoveryFixture {
  RecoveryFixture()
  {
    image = testsupport::random_bytes(4 << 20, 11);
    testsupport::write_file(dir.file("image.dd"), image);
    carver = std::make_unique<CarverOnImage>(dir.file("image.dd"), QString::fromStdString(dir.file("target")));
    EXPECT_TRUE(carver->engine->openVolume());
  }

  // `runs` must hold at least one extent, because its first byte becomes the node's start offset.
  // `size` is given apart from the runs and may be smaller than their sum.
  VFSFileNode file(quint64 size, const QVector<VFSExtent> &runs) const
  {
    return VFSFileNode(QStringLiteral("f0000128.jpg"), nullptr, 100, QDateTime(), size, runs.first().firstByte, 1,
                       runs.first().firstByte, &runs, 0);
  }

  std::string output() const { return dir.file("target/DqRecoveredFiles/image.dd/Raw Files/Pictures (jpg)/f0000128.jpg"); }
  // Every file in the output's folder, hidden ones too.
  QStringList outputFolderFiles() const
  {
    // Without `QDir::Hidden` a leftover whose name starts with a dot would be missed. A folder
    // that does not exist gives an empty list too, so expecting no files holds even if it was not
    // created.
    return QFileInfo(QString::fromStdString(output())).dir().entryList(QDir::Files | QDir::Hidden);
  }

  std::vector<uint8_t> slice(uint64_t from, uint64_t length) const
  {
    return std::vector<uint8_t>(image.begin() + from, image.begin() + from + length);
  }

  // Members are destroyed in reverse order, so the engine goes before the directory that holds its
  // image and target. `dir` has to stay first for that.
  TempDir dir;
  std::vector<uint8_t> image;
  std::unique_ptr<CarverOnImage> carver;
};

}  // namespace

TEST(CarverRecover, WritesRunsCutToSizeInChunks)
{
  RecoveryFixture f;
  // Both ends of a run are inclusive: 0x10000 to 0x10FFFF is 0x100000 bytes. The runs hold
  // 0x200000 bytes together but the file has 0x180000, so the second must be cut to its first
  // 0x80000.
  const QVector<VFSExtent> runs = {{0x10000, 0x10000 + 0xFFFFF, 1}, {0x200000, 0x200000 + 0xFFFFF, 1}};
  VFSFileNode file = f.file(0x180000, runs);
  // An earlier run's file of that name stays as it is; this one takes a free name.
  ASSERT_EQ(testsupport::run("mkdir -p '" + f.dir.file("target/DqRecoveredFiles/image.dd/Raw Files/Pictures (jpg)") +
                             "' && head -c 4000000 /dev/zero > '" + f.output() + "'"),
            0);
  const std::string freeName = f.dir.file("target/DqRecoveredFiles/image.dd/Raw Files/Pictures (jpg)/f00001280.jpg");
  QSignalSpy progress(f.carver->engine.get(), &RecoveryEngine::updateRecProgressBarInEngine);

  ASSERT_TRUE(f.carver->engine->recoverFile(&file, kRelative));
  std::vector<uint8_t> expected = f.slice(0x10000, 0x100000);
  const std::vector<uint8_t> tail = f.slice(0x200000, 0x80000);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(testsupport::read_file(freeName), expected);
  EXPECT_EQ(testsupport::read_file(f.output()), std::vector<uint8_t>(4000000, 0));
  ASSERT_EQ(progress.count(), 1);  // three chunks of 512 KiB, a step per two
  // The step reports the bytes of its two chunks, 2 * 0x80000 = 0x100000. The third chunk alone
  // does not fill another step.
  EXPECT_EQ(progress.at(0).at(0).toInt(), 0x100000);
  EXPECT_EQ(progress.at(0).at(1).toBool(), false);
}

TEST(CarverRecover, OutputStaysInsideTheTarget)
{
  RecoveryFixture f;
  const QVector<VFSExtent> runs = {{0, 999, 1}};
  VFSFileNode file = f.file(1000, runs);
  ASSERT_TRUE(f.carver->engine->recoverFile(&file, QStringLiteral("image.dd/../../escaped.jpg")));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(f.dir.file("escaped.jpg"))));
  EXPECT_EQ(testsupport::read_file(f.dir.file("target/DqRecoveredFiles/image.dd/_../_../escaped.jpg")),
            f.slice(0, 1000));
}

TEST(CarverRecover, UnreadableBytesAreWrittenAsZeros)
{
  RecoveryFixture f;
  // The run reaches past the end of the image: the copy goes on with zeros.
  const uint64_t start = f.image.size() - 0x1000;
  // The run claims 0x200000 bytes from 0x3FF000 on, and the image ends at 0x400000. The first
  // 0x1000 bytes are real, the other 0x1FF000 must come out as zeros.
  const QVector<VFSExtent> runs = {{start, start + 0x200000 - 1, 1}};
  VFSFileNode file = f.file(0x200000, runs);
  ASSERT_TRUE(f.carver->engine->recoverFile(&file, kRelative));
  std::vector<uint8_t> expected = f.slice(start, 0x1000);
  expected.resize(0x200000, 0);
  EXPECT_EQ(testsupport::read_file(f.output()), expected);

  QByteArray head;
  f.carver->engine->readFileHead(&file, &head, 0x2000);
  ASSERT_EQ(head.size(), 0x2000);
  EXPECT_EQ(std::vector<uint8_t>(head.begin(), head.end()), std::vector<uint8_t>(expected.begin(), expected.begin() + 0x2000));
}

TEST(CarverRecover, CancelledCopyLeavesNoFile)
{
  RecoveryFixture f;
  // These 0x280000 bytes make five chunks of 512 KiB. Progress comes after two of them, so the
  // cancel arrives with data still left to copy.
  const QVector<VFSExtent> runs = {{0, 0x27FFFF, 1}};
  VFSFileNode file = f.file(0x280000, runs);
  // A functor connected without a context object runs directly inside the emit, so the request is
  // set before the copy goes on to its next chunk.
  QObject::connect(f.carver->engine.get(), &RecoveryEngine::updateRecProgressBarInEngine,
                   [&](int, bool) { f.carver->engine->setCancelRequested(true); });
  EXPECT_FALSE(f.carver->engine->recoverFile(&file, kRelative));
  EXPECT_TRUE(f.carver->engine->stopped());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(f.output())));
  EXPECT_TRUE(f.outputFolderFiles().isEmpty()) << f.outputFolderFiles().join(' ').toStdString();
}

TEST(CarverRecover, FailedWriteIsAFailureAndLeavesNoFile)
{
  RecoveryFixture f;
  const QVector<VFSExtent> runs = {{0, 0x1FFFFF, 1}};
  VFSFileNode file = f.file(0x200000, runs);
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Growing a file past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the
  // signal ignored, the write fails with EFBIG instead and the engine gets to handle it.
  auto previous = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 0x100000;  // the target fills up after 1 MiB
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked later, because the limit and the signal setting apply to the
  // whole process and have to be put back first.
  const bool recovered = f.carver->engine->recoverFile(&file, kRelative);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_FALSE(recovered);
  // A file too large for the target is no full target.
  EXPECT_FALSE(f.carver->engine->lastFileTargetFull());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(f.output())));
  EXPECT_TRUE(f.outputFolderFiles().isEmpty()) << f.outputFolderFiles().join(' ').toStdString();

  // A target that fills up is told apart from other failures.
  const std::string tiny = f.dir.file("tiny");
  ASSERT_EQ(testsupport::run("mkdir -p '" + tiny + "'"), 0);
  if (testsupport::run("mount -t tmpfs -o size=1m tmpfs '" + tiny + "' 2>/dev/null") != 0)
    GTEST_SKIP() << "a small file system cannot be mounted here";
  f.carver->engine->setTargetFolder(QString::fromStdString(tiny + "/"));
  const bool fitted = f.carver->engine->recoverFile(&file, kRelative);
  const bool full = f.carver->engine->lastFileTargetFull();
  // The folder is listed while the tmpfs is still mounted. After `umount` the path would lead into
  // the bare mount point, and the check for leftovers could not fail.
  const QStringList left =
      QDir(QString::fromStdString(tiny + "/DqRecoveredFiles/image.dd/Raw Files/Pictures (jpg)"))
          .entryList(QDir::Files | QDir::Hidden);
  testsupport::run("umount '" + tiny + "'");
  EXPECT_FALSE(fitted);
  EXPECT_TRUE(full);
  EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

TEST(CarverRecover, HeadOfACarvedFileFollowsItsRuns)
{
  RecoveryFixture f;
  const QVector<VFSExtent> runs = {{0x100000, 0x1FFFFF, 1}, {0x300000, 0x3FFFFF, 1}};
  VFSFileNode file = f.file(0x180000, runs);
  QByteArray head;
  f.carver->engine->readFileHead(&file, &head, 10 << 20);
  std::vector<uint8_t> expected = f.slice(0x100000, 0x100000);
  const std::vector<uint8_t> tail = f.slice(0x300000, 0x80000);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(std::vector<uint8_t>(head.begin(), head.end()), expected);

  // `head` still holds 0x180000 bytes from the call before, so this also shows that the result
  // replaces the old content.
  f.carver->engine->readFileHead(&file, &head, 1000);
  EXPECT_EQ(std::vector<uint8_t>(head.begin(), head.end()), f.slice(0x100000, 1000));
}

// Small files are served from one read ahead of them: whatever their order,
// wherever they lie against that read's edges and the medium's end, each
// holds exactly its own bytes (zeros past the end), and none is said to
// hold unreadable parts.
TEST(CarverRecover, SmallFilesReadTogetherKeepTheirOwnBytes)
{
  RecoveryFixture f;
  const uint64_t end = f.image.size();
  const struct {
    const char *label;
    uint64_t start;
    uint64_t size;
  } cases[] = {
      {"first", 0x1000, 3000},
      {"next to it", 0x1C00, 700},
      {"behind the one before", 0x800, 512},
      {"across the read's end", 0x1000 + 0x40000 - 100, 4000},
      {"far on", 0x300000, 20000},
      {"two runs back again", 0x1100, 9000},
      {"at the medium's end", end - 1000, 1000},
      {"past the medium's end", end - 300, 2000},
      {"larger than a read ahead", 0x100000, 0x30000},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    // The "two runs" case lies in two pieces, the second far from the first.
    const QVector<VFSExtent> runs =
        c.start == 0x1100 ? QVector<VFSExtent>{{c.start, c.start + 4999, 1}, {0x280000, 0x280000 + 3999, 1}}
                          : QVector<VFSExtent>{{c.start, c.start + c.size - 1, 1}};
    VFSFileNode file = f.file(c.size, runs);
    const QString relative = QStringLiteral("image.dd/Raw Files/Pictures (jpg)/f%1.jpg").arg(n++);
    ASSERT_TRUE(f.carver->engine->recoverFile(&file, relative));
    std::vector<uint8_t> expected;
    for (const VFSExtent &run : runs) {
      const uint64_t length = run.lastByte - run.firstByte + 1;
      // Comparing first keeps the unsigned `end - run.firstByte` from wrapping. For the run that
      // starts 300 bytes before the end and is 2000 long, `inside` is 300 and the other 1700 bytes
      // are expected as zeros.
      const uint64_t inside = run.firstByte >= end ? 0 : std::min<uint64_t>(length, end - run.firstByte);
      const std::vector<uint8_t> part = f.slice(run.firstByte, inside);
      expected.insert(expected.end(), part.begin(), part.end());
      expected.resize(expected.size() + (length - inside), 0);
    }
    EXPECT_EQ(testsupport::read_file(f.dir.file("target/DqRecoveredFiles/" + relative.toStdString())), expected);
    EXPECT_FALSE(f.carver->engine->lastFileUnreadable());
  }
}
