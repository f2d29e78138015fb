// recovery_bench on bad input: each failure is one line on standard error
// that says what failed and where, and a non-zero exit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

#ifdef RECOVERY_BENCH_TOOL

namespace {

struct BenchRun {
  int status = 0;
  std::string output, errors;
};

// `arguments` follow the tool's name; `limits` are shell commands run
// first, in the same shell.
BenchRun runBenchWith(const std::string &arguments, const testsupport::TempDir &dir, const std::string &limits = "")
{
  BenchRun run;
  const std::string output = dir.file("output.txt"), errors = dir.file("errors.txt");
  run.status = testsupport::run(limits + "QT_QPA_PLATFORM=offscreen " + RECOVERY_BENCH_TOOL + " " + arguments + " >'" +
                                output + "' 2>'" + errors + "'");
  std::vector<uint8_t> bytes = testsupport::read_file(output);
  run.output.assign(bytes.begin(), bytes.end());
  bytes = testsupport::read_file(errors);
  run.errors.assign(bytes.begin(), bytes.end());
  return run;
}

BenchRun runBench(const std::string &image, const std::string &out, const testsupport::TempDir &dir,
                  const std::string &limits = "")
{
  return runBenchWith("--task photos --depth deep --image '" + image + "' --out '" + out + "'", dir, limits);
}

// A picture of noise, `size` pixels square, as cjpeg writes it.
std::vector<uint8_t> noisePicture(const testsupport::TempDir &dir, int size, uint32_t seed, int quality)
{
  std::string ppm = "P6\n" + std::to_string(size) + " " + std::to_string(size) + "\n255\n";
  const std::vector<uint8_t> noise = testsupport::random_bytes(size_t(size) * size * 3, seed);
  ppm.append(noise.begin(), noise.end());
  testsupport::write_file(dir.file("noise.ppm"), ppm);
  EXPECT_EQ(testsupport::run("/usr/bin/cjpeg -quality " + std::to_string(quality) + " " + dir.file("noise.ppm") +
                             " > " + dir.file("noise.jpg")),
            0);
  return testsupport::read_file(dir.file("noise.jpg"));
}

}  // namespace

TEST(RecoveryBench, FailuresAreReportedInOneLine)
{
  testsupport::TempDir dir;
  const std::string image = dir.file("random.img");
  testsupport::write_file(image, testsupport::random_bytes(256 * 1024, 11));
  const std::string notAFolder = dir.file("plain-file");
  testsupport::write_file(notAFolder, std::string("x"));
  const std::string tiny = dir.file("tiny.img"), empty = dir.file("empty.img");
  testsupport::write_file(tiny, std::vector<uint8_t>(511, 0xFF));
  testsupport::write_file(empty, std::vector<uint8_t>());
  // An EWF evidence file is no raw image: the line says how to make one.
  const std::string evidence = dir.file("case.E01");
  std::vector<uint8_t> ewf = {0x45, 0x56, 0x46, 0x09, 0x0D, 0x0A, 0xFF, 0x00};
  ewf.resize(4096, 0);
  testsupport::write_file(evidence, ewf);
  const struct {
    std::string image, out, named;
  } cases[] = {
      {image, notAFolder, notAFolder},
      {tiny, dir.file("out1"), tiny},
      {empty, dir.file("out2"), empty},
      {evidence, dir.file("out3"), "ewfexport"},
  };
  for (const auto &c : cases) {
    const BenchRun run = runBench(c.image, c.out, dir);
    EXPECT_NE(run.status, 0) << c.image << " into " << c.out;
    EXPECT_NE(run.errors.find("recovery_bench: "), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(c.named), std::string::npos) << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
  }
}

// The target fills up in the middle of a picture.
TEST(RecoveryBench, AWriteThatFailsMidFileIsReported)
{
  REQUIRE_TOOL("/usr/bin/cjpeg");
  testsupport::TempDir dir;
  std::vector<uint8_t> image(65536, 0);
  const std::vector<uint8_t> jpeg = noisePicture(dir, 640, 5, 95);
  ASSERT_GT(jpeg.size(), 384u * 1024);  // well past the 256 KiB the target holds
  image.insert(image.end(), jpeg.begin(), jpeg.end());
  image.resize(image.size() + 65536, 0);
  testsupport::write_file(dir.file("photo.img"), image);

  const std::string out = dir.file("out");
  const BenchRun run = runBench(dir.file("photo.img"), out, dir, "trap '' XFSZ; ulimit -f 256; ");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.errors.find("1 of 1 found files could not be written to " + out), std::string::npos) << run.errors;
  EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
}

// A saved result that lost files on the way is no figure for the result.
TEST(RecoveryBench, ADamagedSavedResultIsReported)
{
  testsupport::TempDir dir;
  const std::string image = dir.file("random.img");
  testsupport::write_file(image, testsupport::random_bytes(256 * 1024, 11));
  // A header that counts three files, and one whole record behind it.
  std::string session(1232, '\0');
  session[0] = session[1231] = '!';
  session[1 + 1206] = 3;
  session += std::string("random.img/Raw Files/a.jpg") + '\0' + std::string(44, '\0');
  session[session.size() - 44 + 10] = 1;  // found by the carving engine's slot
  const std::string saved = dir.file("saved.pro");
  testsupport::write_file(saved, session);

  const std::string errors = dir.file("errors.txt"), figures = dir.file("figures.txt");
  const int status = testsupport::run(std::string("QT_QPA_PLATFORM=offscreen ") + RECOVERY_BENCH_TOOL +
                                      " --task photos --load '" + saved + "' --image '" + image + "' --out '" +
                                      dir.file("out") + "' >'" + figures + "' 2>'" + errors + "'");
  EXPECT_NE(status, 0);
  const std::vector<uint8_t> said = testsupport::read_file(errors);
  const std::string text(said.begin(), said.end());
  EXPECT_EQ(text, "recovery_bench: the saved result " + saved + " is damaged: 1 of its 3 files could be read back\n");
  const std::vector<uint8_t> printed = testsupport::read_file(figures);
  const std::string out(printed.begin(), printed.end());
  EXPECT_NE(out.find("loaded=1\nsaved=3\ndamaged=1\n"), std::string::npos) << out;
}

// Every task over a medium that fails some sectors counts each of them once,
// and says so with a non-zero exit.
TEST(RecoveryBench, UnreadableSectorsAreCountedOnceByEveryTask)
{
  REQUIRE_TOOL("/usr/bin/cjpeg");
  testsupport::TempDir dir;
  // A picture 64 KiB in, with 4 KiB 128 KiB into it that cannot be read.
  const std::vector<uint8_t> jpeg = noisePicture(dir, 480, 7, 90);
  ASSERT_GT(jpeg.size(), 160u * 1024);
  std::vector<uint8_t> source(2 << 20, 0);
  std::copy(jpeg.begin(), jpeg.end(), source.begin() + 65536);
  testsupport::write_file(dir.file("photo.img"), source);
  testsupport::FailingDisk failing(dir.file("photo.img"), {"384+8"});
  REQUIRE_SERVED(failing);

  const std::string image = " --image '" + failing.path() + "' --out '";
  const struct {
    std::string arguments;
    const char *figure;
  } cases[] = {
      // The scan reads the band, so does the recovery of the picture.
      {"--task photos --depth deep" + image + dir.file("photos") + "'", "read_errors=8\n"},
      {"--task partitions" + image + dir.file("partitions") + "'", "read_errors=8\n"},
      // The image made last stays, and matches the source wherever it reads;
      // dd, which cannot read the source, gives no figures.
      {"--task image" + image + dir.file("copy.dqd") + "'", "read_errors=8\nidentical=1\n"},
  };
  for (const auto &c : cases) {
    const BenchRun run = runBenchWith(c.arguments, dir);
    EXPECT_NE(run.status, 0) << c.arguments;
    EXPECT_NE(run.output.find(c.figure), std::string::npos) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.errors.find("8 sectors of " + failing.path() + " could not be read"), std::string::npos)
        << c.arguments << "\n" << run.errors;
  }
  std::vector<uint8_t> expected = source;
  std::fill(expected.begin() + 384 * 512, expected.begin() + 392 * 512, 0);
  EXPECT_TRUE(testsupport::read_file(dir.file("copy.dqd")) == expected);
  EXPECT_NE(access(dir.file("copy.dqd.dd").c_str(), F_OK), 0);
  // The image task ran last: what it said is still in the files.
  const std::vector<uint8_t> said = testsupport::read_file(dir.file("errors.txt"));
  const std::vector<uint8_t> figures = testsupport::read_file(dir.file("output.txt"));
  EXPECT_NE(std::string(said.begin(), said.end()).find("dd cannot read " + failing.path()), std::string::npos);
  EXPECT_EQ(std::string(figures.begin(), figures.end()).find("dd_mb_s="), std::string::npos);
}

#endif
