// A preview asked for while a scan runs the final check of a large file: the
// check holds the volume for each of its reads, never for the whole check,
// so the preview is answered while the check is still under way.
#include "tests/engine/carver_fixture.h"

#include <atomic>
#include <thread>

#include "disk/io/disk_desc.h"
#include "engine/recovery_engine_table.h"
#include "engine/recovery_job_context.h"
#include "tests/support/test_support.h"

using namespace carvertest;
using testsupport::TempDir;

namespace {

// The scan's disk reads, watched from the outermost read of the engine's
// disk. Once the walk has gone past the picture, a read inside it is the
// final check's: that read closes the job's pause, so the check stops at its
// next read, between two reads, until the pause opens again.
struct CheckHold {
  int (*pread)(disk_desc *, void *, unsigned int, uint64_t) = nullptr;
  uint64_t pictureStart = 0;
  uint64_t pictureEnd = 0;
  std::thread::id preview;
  PauseGate *pause = nullptr;
  std::atomic<uint64_t> furthest{0};
  std::atomic<bool> held{false};
  std::atomic<int> readsAfterHold{0};
};
CheckHold hold;

int holdingPread(disk_desc *disk, void *buffer, unsigned int count, uint64_t offset)
{
  if (std::this_thread::get_id() != hold.preview) {
    if (hold.held)
      hold.readsAfterHold++;
    else if (offset >= hold.pictureStart && offset < hold.pictureEnd && hold.furthest > hold.pictureEnd + 0x10000) {
      hold.pause->setClosed(true);
      hold.held = true;
    }
    if (offset + count > hold.furthest)
      hold.furthest = offset + count;
  }
  return hold.pread(disk, buffer, count, offset);
}

std::vector<uint8_t> noisyJpeg(const TempDir &dir, unsigned int width, unsigned int height)
{
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  std::vector<uint8_t> ppm(header.begin(), header.end());
  const std::vector<uint8_t> pixels = testsupport::random_bytes(width * height * 3, 3);
  ppm.insert(ppm.end(), pixels.begin(), pixels.end());
  testsupport::write_file(dir.file("p.ppm"), ppm);
  EXPECT_EQ(testsupport::run("/usr/bin/cjpeg -quality 95 -outfile " + dir.file("p.jpg") + " " + dir.file("p.ppm")), 0);
  return testsupport::read_file(dir.file("p.jpg"));
}

}  // namespace

TEST(CarverPreview, APreviewIsAnsweredWhileAFinalCheckIsHeldBetweenItsReads)
{
  REQUIRE_TOOL("/usr/bin/cjpeg");
  TempDir dir;
  const std::vector<uint8_t> picture = noisyJpeg(dir, 1000, 800);
  ASSERT_GT(picture.size(), 0x80000u);
  std::vector<uint8_t> image = testsupport::random_bytes(0x10000, 1);
  place(image, image.size(), picture);
  place(image, image.size(), testsupport::random_bytes(0x40000, 2));
  testsupport::write_file(dir.file("image.dd"), image);

  ImageVolume volume(QStringLiteral("image.dd"), QString::fromStdString(dir.file("image.dd")), 0, 0, 512, 0, 1);
  FoundFileRegistry registry;
  RecoveryEngineTable engines{registry};
  RecoveryEngine *made = engines.create(RecoveryEngineKindCarving, &volume, 1).engine;
  auto *carver = dynamic_cast<RecoveryEngineWin32Carver *>(made);
  ASSERT_NE(carver, nullptr);
  RecoveryJobContext job;
  carver->setPauseGate(&job.pause);
  carver->setModeFlags(EngineModeFilesUnknownFileSystem);
  carver->prepareScan();
  ASSERT_NE(carver->disk(), nullptr);
  hold.pread = carver->disk()->pread;
  hold.pictureStart = 0x10000;
  hold.pictureEnd = 0x10000 + picture.size();
  hold.preview = std::this_thread::get_id();
  hold.pause = &job.pause;
  carver->disk()->pread = holdingPread;

  VFSDirNode root(QStringLiteral("image.dd"), nullptr);
  VFSDirNode *rawFiles = root.appendFolder(QStringLiteral("Raw Files"));
  std::atomic<bool> scanned{false};
  std::thread scan([&] {
    carver->startScan(rawFiles);
    scanned = true;
  });
  while (!hold.held && !scanned)
    std::this_thread::yield();
  if (!hold.held) {
    scan.join();
    carver->disk()->pread = hold.pread;
    FAIL() << "the scan never read the picture again";
  }

  // The preview waits as long as it must: before the check went on, it has
  // read the picture's first bytes.
  const QVector<VFSExtent> runs = {{hold.pictureStart, hold.pictureEnd - 1, 1}};
  VFSFileNode shown("f.jpg", nullptr, 100, QDateTime(), picture.size(), hold.pictureStart, 1, 0, &runs, 0);
  QByteArray head;
  EXPECT_TRUE(engines.readFileHead(&shown, &head, 64, [] { return true; }));
  EXPECT_EQ(hold.readsAfterHold, 0);
  EXPECT_EQ(head, QByteArray(reinterpret_cast<const char *>(picture.data()), 64));

  job.pause.setClosed(false);
  scan.join();
  EXPECT_GT(hold.readsAfterHold, 0);
  ASSERT_EQ(rawFiles->folderCount(), 1);
  ASSERT_EQ(rawFiles->folderAt(0)->fileCount(), 1);
  EXPECT_EQ(rawFiles->folderAt(0)->fileAt(0)->size, picture.size());
  carver->disk()->pread = hold.pread;
}
