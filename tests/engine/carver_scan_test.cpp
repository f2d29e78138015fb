/*
 * Runs the engine's carving pass over images put together by the tests and checks which files it
 * finds, where, and under what names. `tarAndTst` lays JPEGs, a tar and one-block tst files
 * between stretches of random data and records their offsets and bytes, which the fixture keeps
 * beside the engine for comparison. Some tests stop after `prepareScan` to look at the guessed
 * block size and the search space, since a finished pass changes both. Two tests call the naming
 * and status functions without an engine.
 */
#include "tests/engine/carver_fixture.h"

#include <QSignalSpy>

#include <fcntl.h>
#include <unistd.h>

#include "tests/support/test_support.h"

using namespace carvertest;
using testsupport::TempDir;

namespace {

// The vectors run in parallel: `jpgAt[i]` is the byte offset in `bytes` at which `jpg[i]` starts,
// and `tstAt` goes with `tst` in the same way, both in disk order.
struct TarAndTstImage {
  std::vector<uint8_t> bytes;
  std::vector<uint64_t> jpgAt;
  std::vector<std::vector<uint8_t>> jpg;
  std::vector<uint8_t> tar;
  uint64_t tarAt = 0;
  std::vector<uint64_t> tstAt;
  std::vector<std::vector<uint8_t>> tst;
};

// A noisy picture of `width` x `height` pixels.
std::vector<uint8_t> jpeg(const TempDir &dir, unsigned int width, unsigned int height)
{
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  std::vector<uint8_t> ppm(header.begin(), header.end());
  const std::vector<uint8_t> pixels = testsupport::random_bytes(width * height * 3, width);
  ppm.insert(ppm.end(), pixels.begin(), pixels.end());
  testsupport::write_file(dir.file("picture.ppm"), ppm);
  // EXPECT is used because GoogleTest's ASSERT macros need a function that returns void. The
  // picture is read back at once, since the next call overwrites both files.
  EXPECT_EQ(testsupport::run("/usr/bin/cjpeg -outfile " + dir.file("picture.jpg") + " " + dir.file("picture.ppm")), 0);
  return testsupport::read_file(dir.file("picture.jpg"));
}

// Members with headers of their own inside: the archive must stay whole.
std::vector<uint8_t> makeTar(const TempDir &dir)
{
  testsupport::write_file(dir.file("a.txt"), std::string(3000, 'a'));
  testsupport::write_file(dir.file("b.bin"), testsupport::random_bytes(5000, 7));
  testsupport::write_file(dir.file("c.jpg"), jpeg(dir, 40, 30));
  EXPECT_EQ(testsupport::run("cd " + dir.path() + " && /usr/bin/tar -cf archive.tar a.txt c.jpg b.bin"), 0);
  return testsupport::read_file(dir.file("archive.tar"));
}

// Rounds up to a multiple of 512 and leaves a multiple as it is: 0 gives 0, 1 gives 512, 512 gives
// 512, 513 gives 1024.
uint64_t nextBlock(uint64_t offset)
{
  return (offset + 511) / 512 * 512;
}

// Random data, three JPEGs one right after another, random data, a tar,
// `copies` tst files of one block each, random data.
TarAndTstImage tarAndTst(const TempDir &dir, int copies)
{
  TarAndTstImage image;
  // Gaps long enough that files cross the ends of the 512 KiB disk reads.
  image.bytes = testsupport::random_bytes(0xB0600, 1);
  for (unsigned int size : {64, 120, 90}) {
    image.jpg.push_back(jpeg(dir, size, size * 3 / 4));
    image.jpgAt.push_back(nextBlock(image.bytes.size()));
    // Random bytes go down first, 512 more than the picture needs, and the picture is laid over
    // their start. The resize then cuts at the block end, so the slack holds random data and no
    // zeros. A picture of 1300 bytes at offset S is filled up to S + 1812; taking off 512 gives S
    // + 1300, which rounds up to S + 1536, where the next picture starts.
    place(image.bytes, image.jpgAt.back(), testsupport::random_bytes(image.jpg.back().size() + 512, size));
    place(image.bytes, image.jpgAt.back(), image.jpg.back());
    image.bytes.resize(nextBlock(image.bytes.size() - 512));
  }
  place(image.bytes, image.bytes.size(), testsupport::random_bytes(0x9FE00, 3));
  image.tar = makeTar(dir);
  image.tarAt = image.bytes.size();
  place(image.bytes, image.tarAt, image.tar);
  uint64_t at = image.tarAt + image.tar.size();
  for (int i = 0; i < copies; i++) {
    // Sizes run from 300 to 499, so a file fits into its 512-byte block and ends before the next
    // header. The random block placed below it fills the rest.
    image.tst.push_back(tstFile(300 + i % 200, i));
    image.tstAt.push_back(at);
    place(image.bytes, at, testsupport::random_bytes(512, 100 + i));
    place(image.bytes, at, image.tst.back());
    at += 512;
  }
  place(image.bytes, at, testsupport::random_bytes(0x10000, 2));
  testsupport::write_file(dir.file("image.dd"), image.bytes);
  return image;
}

// Asks the engine's own naming function, so the tests follow its format. The number counts
// 512-byte sectors, whatever block size the scan settles on.
QString sectorName(uint64_t offset, const char *extension)
{
  char name[64];
  carved_file_name(name, sizeof(name), STATUS_EXT2_OFF, offset / 512, extension);
  return QString::fromLatin1(name);
}

// Scans of an image of random data, a tar and tst files.
class CarverTarScan : public ::testing::Test {
protected:
  void SetUp() override
  {
    for (const char *tool : {"/usr/bin/tar", "/usr/bin/cjpeg"})
      if (!testsupport::have_tool(tool))
        GTEST_SKIP() << "fixture tool " << tool << " is not installed";
  }

  // Builds the image and the engine that reads it. Both stay in the fixture, so that a test can
  // compare what was found with the offsets and bytes in `image`.
  CarverOnImage &imageWith(int copies)
  {
    image = tarAndTst(dir, copies);
    carverOnImage = std::make_unique<CarverOnImage>(dir.file("image.dd"));
    carveTstForZip(carverOnImage->engine.get());
    return *carverOnImage;
  }

  TempDir dir;
  TarAndTstImage image;
  std::unique_ptr<CarverOnImage> carverOnImage;
};

}  // namespace

TEST_F(CarverTarScan, CarvesTarAndSplitsSixHundredFilesIntoFoldersOf500)
{
  CarverOnImage &carver = imageWith(600);
  const ScanSummary summary = carver.scan(EngineModeFilesUnknownFileSystem);

  EXPECT_EQ(carver.engine->state(), EngineScanFinished);
  // Three pictures, one tar and 600 tst files make 604.
  EXPECT_EQ(summary.filesFound, 604u);
  VFSDirNode *pictures = carver.folder("Pictures (jpg)");
  ASSERT_NE(pictures, nullptr);
  ASSERT_EQ(pictures->fileCount(), 3);
  for (int i = 0; i < 3; i++) {
    const VFSFileNode *picture = pictures->fileAt(i);
    EXPECT_EQ(picture->name, sectorName(image.jpgAt[i], "jpg"));
    EXPECT_EQ(picture->parent->fullPath() + picture->name,
              QStringLiteral("image.dd/Raw Files/Pictures (jpg)/") + sectorName(image.jpgAt[i], "jpg"));
    EXPECT_EQ(CarverOnImage::runBytes(image.bytes, picture), image.jpg[i]) << i;
  }
  VFSDirNode *tarFolder = carver.folder("tar");
  ASSERT_NE(tarFolder, nullptr);
  ASSERT_EQ(tarFolder->fileCount(), 1);
  const VFSFileNode *tar = tarFolder->fileAt(0);
  EXPECT_EQ(tar->name, sectorName(image.tarAt, "tar"));
  EXPECT_EQ(tar->startOffset, image.tarAt);
  // The archive runs until the next header: its members did not split it.
  EXPECT_EQ(CarverOnImage::runBytes(image.bytes, tar), image.tar);

  VFSDirNode *first = carver.folder("tst");
  VFSDirNode *second = carver.folder("tst-0001");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->fileCount(), 500);
  EXPECT_EQ(second->fileCount(), 100);
  for (int i = 0; i < 600; i++) {
    // Found files keep their disk order across the split: file 499 is the last in the first
    // folder, and file 500 is number 0 in the second.
    const VFSFileNode *file = i < 500 ? first->fileAt(i) : second->fileAt(i - 500);
    ASSERT_EQ(file->name, sectorName(image.tstAt[i], "tst")) << i;
    ASSERT_EQ(CarverOnImage::runBytes(image.bytes, file), image.tst[i]) << i;
    ASSERT_EQ(file->engineSlot, 1);
    ASSERT_EQ(file->readerFlag, 0);
  }
  EXPECT_EQ(carver.foundFiles.size(), 604);
  EXPECT_EQ(summary.totalBytes, carver.engine->bytesFound());
}

TEST_F(CarverTarScan, CancelMidPassLeavesNoNodeForTheOpenFile)
{
  CarverOnImage &carver = imageWith(40);
  int added = 0;
  // The slot runs during the pass, as a file is added to the tree, and the count reaches 10 just
  // once. Three pictures and the tar make four, so the tenth file is the sixth tst, `tstAt[5]`,
  // and `tstAt[6]` is the one still open.
  QObject::connect(carver.engine.get(), &RecoveryEngine::updateDirTree, [&](QString, quint8, VFSDirNode *) {
    if (++added == 10)
      carver.engine->setCancelRequested(true);
  });
  const ScanSummary summary = carver.scan(EngineModeFilesUnknownFileSystem);

  EXPECT_TRUE(carver.engine->stopped());
  EXPECT_EQ(summary.filesFound, 10u);
  VFSDirNode *folder = carver.folder("tst");
  ASSERT_NE(folder, nullptr);
  ASSERT_EQ(folder->fileCount(), 6);  // three pictures and the tar came first
  // The tenth file was finished at the header of the eleventh, which was open.
  EXPECT_EQ(folder->fileAt(5)->name, sectorName(image.tstAt[5], "tst"));
  EXPECT_FALSE(carver.foundFiles.contains(image.tstAt[6]));
}

TEST_F(CarverTarScan, ListedFileIsNotCarvedAgain)
{
  CarverOnImage &carver = imageWith(3);
  // `foundFiles` is keyed by start offset and gets the address of this local, which therefore has
  // to live until the scan is over. With the tar already listed, three pictures and three tst
  // files remain, which makes six.
  VFSFileNode listed(QStringLiteral("archive.tar"), nullptr, 100, QDateTime(), image.tar.size(), image.tarAt, 0, 0,
                     nullptr, 0);
  carver.foundFiles.insert(image.tarAt, &listed);
  const ScanSummary summary = carver.scan(EngineModeFilesUnknownFileSystem);

  EXPECT_EQ(summary.filesFound, 6u);
  EXPECT_EQ(carver.folder("tar"), nullptr);  // the folder made for it went again
  ASSERT_NE(carver.folder("tst"), nullptr);
  EXPECT_EQ(carver.rawFiles->folderCount(), 2);
}

TEST(CarverScan, BlockSizeComesFromTheHeaderMarks)
{
  TempDir dir;
  std::vector<uint8_t> image(8 << 20, 0);
  // The headers lie at 4096, 12288, 20480 and so on up to 94208. They are 8192 apart, but the
  // first is not at a multiple of 8192, so block size and block offset both have to be worked out.
  for (int k = 0; k < 12; k++)
    place(image, (2 * k + 1) * 4096ULL, tstFile(1000, k));
  testsupport::write_file(dir.file("image.dd"), image);
  CarverOnImage carver(dir.file("image.dd"));
  carveTstForZip(carver.engine.get());
  carver.engine->setModeFlags(EngineModeFilesUnknownFileSystem);
  carver.engine->prepareScan();
  // The sector size is not the guessed size, so the pass settles it.
  EXPECT_EQ(carver.engine->blockSize(), 512u);
  EXPECT_FALSE(carver.engine->blockSizeGiven());
  // The search space is a ring whose head is no extent itself: `next` is the first extent and
  // `prev` the last. Ends are inclusive, hence `size() - 1` for an extent that reaches the end of
  // the image.
  const search_space *space = carver.engine->searchSpace();
  ASSERT_FALSE(search_space_empty(space));
  EXPECT_EQ(space->next->start, 0u);
  EXPECT_EQ(space->prev->end, image.size() - 1);

  const ScanSummary summary = carver.engine->startScan(carver.rawFiles);
  EXPECT_FALSE(carver.engine->fewHeaders());
  EXPECT_EQ(carver.engine->blockSize(), 8192u);  // odd multiples of 4096: blocks of 8192 at 4096
  EXPECT_EQ(summary.filesFound, 12u);
  EXPECT_TRUE(search_space_empty(carver.engine->searchSpace()));
}

TEST(CarverScan, FastScanSearchesAtMostTenGiB)
{
  TempDir dir;
  const std::string path = dir.file("sparse.dd");
  // `ftruncate` gives the file its 12 GiB without writing them, so on a file system with sparse
  // files it takes up little more than the headers written below.
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 12LL << 30), 0);
  // Enough headers at the start that the detection scans stop at once.
  for (int k = 0; k < 12; k++) {
    const std::vector<uint8_t> file = tstFile(100, k);
    ASSERT_EQ(pwrite(fd, file.data(), file.size(), k * 512), (ssize_t)file.size());
  }
  close(fd);
  CarverOnImage carver(path);
  carveTstForZip(carver.engine.get());
  carver.engine->setModeFlags(EngineModeFastScan | EngineModeFilesUnknownFileSystem);
  carver.engine->prepareScan();
  uint64_t total = 0;
  const search_space *space = carver.engine->searchSpace();
  // The walk ends when it is back at the head. Each extent includes its last byte, so it counts
  // `end - start + 1`; the sum must be 10 * 2^30 = 0x280000000.
  for (const disk_extent *extent = space->next; extent != space; extent = extent->next)
    total += extent->end - extent->start + 1;
  EXPECT_EQ(total, 0x280000000ULL);
}

TEST(CarverScan, SearchAndImageModesPrepareNoSearchSpace)
{
  TempDir dir;
  testsupport::write_file(dir.file("image.dd"), std::vector<uint8_t>(1 << 20, 0));
  for (EngineModeFlags flags : {EngineModeLostPartitionSearch, EngineModeImageCreation, EngineModeLoadResults}) {
    // A new engine per mode keeps one mode's state from showing up in the next. The disk is
    // expected to be open although nothing was prepared for carving.
    CarverOnImage carver(dir.file("image.dd"));
    carver.engine->setModeFlags(flags);
    carver.engine->prepareScan();
    EXPECT_NE(carver.engine->disk(), nullptr) << flags;
    EXPECT_TRUE(search_space_empty(carver.engine->searchSpace())) << flags;
    EXPECT_EQ(carver.engine->blockSize(), 0u) << flags;
  }
}

TEST(CarverScan, CancelDuringDetectionStillPreparesAndStops)
{
  TempDir dir;
  testsupport::write_file(dir.file("image.dd"), std::vector<uint8_t>(4 << 20, 0));
  CarverOnImage carver(dir.file("image.dd"));
  // The request is already set when detection starts. Preparation must still leave a usable
  // result: a block size of 512 and a search space that is not empty.
  carver.engine->setCancelRequested(true);
  carver.engine->setModeFlags(EngineModeFilesUnknownFileSystem);
  carver.engine->prepareScan();
  EXPECT_TRUE(carver.engine->stopped());
  EXPECT_EQ(carver.engine->state(), EngineIdle);
  EXPECT_EQ(carver.engine->blockSize(), 512u);
  EXPECT_FALSE(search_space_empty(carver.engine->searchSpace()));
}

// Seven digits at least, all 64 bits of the sector, and a name longer than
// its buffer cut short with its zero, as printf would cut it.
TEST(CarverScan, NamesCountSectorsInSixtyFourBits)
{
  // `size` is the buffer size passed on, with the closing zero counted: 12 leaves room for the 11
  // characters of "f0000080.jp", and 1 for the zero alone. Sector 0x100000005 would come out as 5
  // if it were cut to 32 bits.
  const struct {
    int status;
    uint64_t sector;
    const char *extension;
    size_t size;
    const char *expected;
  } cases[] = {
      {STATUS_EXT2_OFF, 80, "jpg", 64, "f0000080.jpg"},
      {STATUS_EXT2_OFF, 0, "png", 64, "f0000000.png"},
      {STATUS_EXT2_OFF, 9999999, "gif", 64, "f9999999.gif"},
      {STATUS_EXT2_OFF, 10000000, "gif", 64, "f10000000.gif"},
      {STATUS_EXT2_OFF, 0x100000005ULL, "tst", 64, "f4294967301.tst"},  // past 2 TiB
      {STATUS_EXT2_OFF, UINT64_MAX, "bin", 64, "f18446744073709551615.bin"},
      {STATUS_EXT2_OFF_SAVE_EVERYTHING, 3, "Exif", 64, "b0000003.Exif"},
      {STATUS_EXT2_OFF, 80, "jpg", 12, "f0000080.jp"},
      {STATUS_EXT2_OFF, 80, "jpg", 5, "f000"},
      {STATUS_EXT2_OFF, 80, "jpg", 1, ""},
  };
  for (const auto &c : cases) {
    char name[65];  // one byte past the largest size, to see it kept
    memset(name, 'x', sizeof(name));
    carved_file_name(name, c.size, c.status, c.sector, c.extension);
    EXPECT_STREQ(name, c.expected) << c.sector << " in " << c.size;
    EXPECT_EQ(name[c.size], 'x') << "wrote past its buffer";
  }
}

TEST(CarverScan, StatusesOfThePassDriver)
{
  // paranoid, keep corrupted, ext2 mode: every road runs 1, 0, 0.
  EXPECT_EQ(carve_next_status(STATUS_FIND_OFFSET, 1, 0, 0), STATUS_EXT2_OFF);
  // With 1, 0, 0 the chain is short: find the offset, one pass, quit. A paranoid value of 2 puts a
  // `_BF` pass after the plain one, and keeping corrupted files leads on from there to a pass that
  // saves everything.
  EXPECT_EQ(carve_next_status(STATUS_EXT2_OFF, 1, 0, 0), STATUS_QUIT);
  EXPECT_EQ(carve_next_status(STATUS_FIND_OFFSET, 0, 0, 1), STATUS_EXT2_ON_SAVE_EVERYTHING);
  EXPECT_EQ(carve_next_status(STATUS_EXT2_ON, 2, 0, 1), STATUS_EXT2_ON_BF);
  EXPECT_EQ(carve_next_status(STATUS_EXT2_OFF, 2, 0, 0), STATUS_EXT2_OFF_BF);
  EXPECT_EQ(carve_next_status(STATUS_EXT2_OFF_BF, 2, 1, 0), STATUS_EXT2_OFF_SAVE_EVERYTHING);
  EXPECT_EQ(carve_next_status(STATUS_EXT2_ON_SAVE_EVERYTHING, 0, 0, 1), STATUS_EXT2_OFF_SAVE_EVERYTHING);
}

TEST(CarverScan, RejectedFileIsTakenAgainOverTheGapAfterALookBack)
{
  TempDir dir;
  // A claims 2000 bytes, but B's header follows one block later: A is
  // rejected there, B is carved, and the look-back returns to A, which then
  // spans the gap that B left.
  const uint64_t a = 0x10000;
  std::vector<uint8_t> image = testsupport::random_bytes(0x20000, 9);
  place(image, a, tstFile(2000, 1));
  // This overwrites bytes 512 to 811 of A, so the image no longer holds A in one piece. The order
  // of the two calls matters, as the later one wins.
  place(image, a + 512, tstFile(300, 2));
  testsupport::write_file(dir.file("image.dd"), image);
  CarverOnImage carver(dir.file("image.dd"));
  carveTstForZip(carver.engine.get());
  QSignalSpy progress(carver.engine.get(), &RecoveryEngine::updateProgressBar);
  const ScanSummary summary = carver.scan(EngineModeFilesUnknownFileSystem);

  ASSERT_EQ(summary.filesFound, 2u);
  VFSDirNode *folder = carver.folder("tst");
  ASSERT_NE(folder, nullptr);
  // B comes first although it lies further on, because files are listed in the order in which they
  // were finished.
  const VFSFileNode *b = folder->fileAt(0);
  const VFSFileNode *rejectedFirst = folder->fileAt(1);
  EXPECT_EQ(b->name, sectorName(a + 512, "tst"));
  EXPECT_EQ(CarverOnImage::runBytes(image, b), tstFile(300, 2));
  EXPECT_EQ(rejectedFirst->name, sectorName(a, "tst"));
  EXPECT_EQ(rejectedFirst->size, 2000u);
  ASSERT_EQ(rejectedFirst->runCount(), 2);
  EXPECT_EQ(rejectedFirst->firstRun()->lastByte, a + 511);
  EXPECT_EQ(rejectedFirst->firstRun()->next->firstByte, a + 1024);
  // The expected bytes come from the image and not from `tstFile(2000, 1)`, since A's second block
  // was never moved behind B. After 512 bytes, 2000 - 512 = 1488 are left to take from `a + 1024`
  // on.
  std::vector<uint8_t> expected(image.begin() + a, image.begin() + a + 512);
  expected.insert(expected.end(), image.begin() + a + 1024, image.begin() + a + 1024 + 1488);
  EXPECT_EQ(CarverOnImage::runBytes(image, rejectedFirst), expected);

  ASSERT_GE(progress.count(), 1);
  EXPECT_EQ(progress.last().at(0).toInt(), 10000);
  EXPECT_TRUE(progress.last().at(1).toBool());
}
