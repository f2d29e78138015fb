// Two carving runs and a JPEG check at once: each run owns its format list,
// index and look-back state, and each decode its decoder, so running them
// side by side gives what running them one by one gives.
#include "tests/engine/carver_fixture.h"

#include <thread>

#include "carve/formats/formats.h"
#include "tests/carve/harness.h"
#include "tests/support/test_support.h"

using namespace carvertest;
using testsupport::TempDir;

namespace {

std::vector<uint8_t> noisyJpeg(const TempDir &dir, unsigned int width, unsigned int height, uint32_t seed)
{
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  std::vector<uint8_t> ppm(header.begin(), header.end());
  const std::vector<uint8_t> pixels = testsupport::random_bytes(width * height * 3, seed);
  ppm.insert(ppm.end(), pixels.begin(), pixels.end());
  const std::string name = "p" + std::to_string(seed);
  testsupport::write_file(dir.file(name + ".ppm"), ppm);
  EXPECT_EQ(testsupport::run("/usr/bin/cjpeg -outfile " + dir.file(name + ".jpg") + " " + dir.file(name + ".ppm")), 0);
  return testsupport::read_file(dir.file(name + ".jpg"));
}

// Random data with pictures and tst files at offsets of its own (`base`), so
// two images never share a start offset in the found-file registry.
std::string makeImage(const TempDir &dir, const std::string &name, uint64_t base, uint32_t seed)
{
  std::vector<uint8_t> image = testsupport::random_bytes(0x300000, seed);
  for (unsigned int k = 0; k < 4; k++)
    place(image, base + k * 0x40000, noisyJpeg(dir, 80 + 16 * k, 60 + 8 * k, seed * 10 + k));
  for (unsigned int k = 0; k < 6; k++)
    place(image, base + 0x180000 + k * 0x1000, tstFile(700 + 50 * k, seed + k));
  testsupport::write_file(dir.file(name), image);
  return dir.file(name);
}

// What a scan found: path, size and first byte of every file, in tree order.
// The found-file registry is the wizard's and is left alone here: the
// images' files lie at different offsets.
std::vector<std::string> scanResult(const std::string &image)
{
  ImageVolume volume(QStringLiteral("image.dd"), QString::fromStdString(image), 0, 0, 512, 0, 1);
  VFSDirNode root(QStringLiteral("image.dd"), nullptr);
  VFSDirNode *rawFiles = root.appendFolder(QStringLiteral("Raw Files"));
  RecoveryEngineWin32Carver engine(&volume, 1);
  carveTstForZip(&engine);
  engine.setModeFlags(EngineModeFilesUnknownFileSystem);
  engine.prepareScan();
  const ScanSummary summary = engine.startScan(rawFiles);
  std::vector<std::string> found;
  for (int i = 0; i < rawFiles->folderCount(); i++) {
    const VFSDirNode *folder = rawFiles->folderAt(i);
    for (int j = 0; j < folder->fileCount(); j++) {
      const VFSFileNode *file = folder->fileAt(j);
      found.push_back((folder->name + QLatin1Char('/') + file->name).toStdString() + " " +
                      std::to_string(file->size) + " " + std::to_string(file->startOffset));
    }
  }
  found.push_back("total " + std::to_string(summary.filesFound));
  return found;
}

}  // namespace

TEST(CarvingConcurrency, TwoScansAndAJpegCheckAtOnceGiveTheResultsOfOneByOne)
{
  REQUIRE_TOOL("/usr/bin/cjpeg");
  TempDir dir;
  const std::string first = makeImage(dir, "first.dd", 0x10000, 1);
  const std::string second = makeImage(dir, "second.dd", 0x23000, 2);
  std::vector<uint8_t> picture = noisyJpeg(dir, 200, 150, 99);
  const uint64_t pictureSize = picture.size();
  const std::vector<uint8_t> pictureAndNoise = carvetest::concat(picture, testsupport::random_bytes(0x8000, 5));

  const std::vector<std::string> firstAlone = scanResult(first);
  const std::vector<std::string> secondAlone = scanResult(second);
  ASSERT_EQ(firstAlone.back(), "total 10");
  ASSERT_EQ(secondAlone.back(), "total 10");
  ASSERT_EQ(carvetest::carve_file(pictureAndNoise, 512, {&format_jpg}).size, pictureSize);

  std::vector<std::string> firstTogether, secondTogether;
  std::vector<uint64_t> checked;
  {
    std::thread a([&] { firstTogether = scanResult(first); });
    std::thread b([&] { secondTogether = scanResult(second); });
    std::thread c([&] {
      for (int i = 0; i < 20; i++)
        checked.push_back(carvetest::carve_file(pictureAndNoise, 512, {&format_jpg}).size);
    });
    a.join();
    b.join();
    c.join();
  }
  EXPECT_EQ(firstTogether, firstAlone);
  EXPECT_EQ(secondTogether, secondAlone);
  EXPECT_EQ(checked, std::vector<uint64_t>(20, pictureSize));
}
