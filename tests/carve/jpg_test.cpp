#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <map>

#include "carve/carve_pass.h"
#include "carve/catalogue.h"
#include "disk/io/disk_desc.h"
#include "tests/carve/harness.h"
#include "tests/carve/jpeg_fixture.h"
#include "tests/carve/tiff_fixture.h"
#include "tests/support/test_support.h"

using namespace carvetest;
using testsupport::random_bytes;

namespace {

const format_set jpg_only = {&format_jpg};
const char *const sample_folders[] = {"/usr/share/forensics-samples/original-files/pic1",
                                      "/usr/share/forensics-samples/original-files/pic2"};

class JpgTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

std::vector<std::string> sample_photos()
{
  std::vector<std::string> photos;
  for (const char *folder : sample_folders) {
    DIR *dir = opendir(folder);
    if (dir == nullptr)
      continue;
    while (const dirent *entry = readdir(dir)) {
      const std::string name = entry->d_name;
      const std::string lower_ext = name.size() > 4 ? name.substr(name.size() - 4) : "";
      if (lower_ext == ".jpg" || lower_ext == ".JPG")
        photos.push_back(std::string(folder) + "/" + name);
    }
    closedir(dir);
  }
  return photos;
}

std::vector<uint8_t> pad_to(std::vector<uint8_t> bytes, size_t block_size)
{
  bytes.resize((bytes.size() + block_size - 1) / block_size * block_size, 0);
  return bytes;
}

// Segments of a hand-built header: marker, then `length` bytes of segment
// (the length field included) filled with `fill`.
std::vector<uint8_t> segment(uint8_t marker, uint16_t length, uint8_t fill = 0x11)
{
  std::vector<uint8_t> bytes = {0xFF, marker, (uint8_t)(length >> 8), (uint8_t)length};
  bytes.resize(2 + length, fill);
  return bytes;
}

const std::vector<uint8_t> soi = {0xFF, 0xD8};

// `picture` with an Exif segment whose second directory names `thumbnail`,
// and whose first directory holds the date 2011:03:15 10:11:12.
std::vector<uint8_t> with_exif_thumbnail(const std::vector<uint8_t> &picture, const std::vector<uint8_t> &thumbnail)
{
  TiffBuilder tiff;
  const uint32_t date = tiff.add_text("2011:03:15 10:11:12");
  const uint32_t second = tiff.add_directory({{0x0201, 4, 1, 0}, {0x0202, 4, 1, (uint32_t)thumbnail.size()}});
  tiff.set_first_directory(tiff.add_directory({{0x0132, 2, 20, date}}, second));
  tiff.put32(second + 2 + 8, tiff.add_bytes(thumbnail));
  std::vector<uint8_t> app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  app1.reserve(app1.size() + tiff.bytes.size());
  app1.insert(app1.end(), tiff.bytes.begin(), tiff.bytes.end());
  app1[2] = (uint8_t)((app1.size() - 2) >> 8);
  app1[3] = (uint8_t)(app1.size() - 2);
  std::vector<uint8_t> out = concat(soi, app1);
  out.insert(out.end(), picture.begin() + 2, picture.end());
  return out;
}

TEST_F(JpgTest, PicturesFollowedByOtherDataAreCutExactly)
{
  REQUIRE_TOOL("/usr/bin/cjpeg");
  const char *options[] = {"", "-progressive", "-grayscale", "-restart 1", "-optimize -quality 40", "-sample 1x1"};
  for (const char *option : options) {
    const std::vector<uint8_t> picture = cjpeg(option);
    ASSERT_FALSE(picture.empty()) << option;
    for (uint32_t block_size : {512u, 4096u}) {
      const carve_result carved = carve_file(concat(picture, random_bytes(30000, 11)), block_size, jpg_only);
      EXPECT_EQ(carved.extension, "jpg");
      EXPECT_EQ(carved.size, picture.size()) << "cjpeg " << option << ", block " << block_size;
    }
  }
  const std::vector<std::string> photos = sample_photos();
  if (photos.empty())
    GTEST_SKIP() << "forensics-samples-files is not installed";
  // Picture dates, from the Exif capture date before the file's change date.
  const std::map<std::string, int64_t> dates = {{"IMG_20200827_231612.jpg", 1598570172},
                                                {"IMG_1054.JPG", 1599911378}};
  for (const std::string &path : photos) {
    const std::vector<uint8_t> photo = testsupport::read_file(path);
    const carve_result carved = carve_file(concat(photo, random_bytes(50000, 12)), 4096, jpg_only);
    EXPECT_EQ(carved.size, photo.size()) << path;
    const auto date = dates.find(path.substr(path.rfind('/') + 1));
    if (date != dates.end()) {
      EXPECT_EQ(carved.time, date->second) << path;
    }
  }
}

TEST_F(JpgTest, NextHeaderOnTheFollowingBlockEndsThePicture)
{
  REQUIRE_TOOL("/usr/bin/cjpeg");
  const std::vector<uint8_t> first = cjpeg("");
  const std::vector<uint8_t> second = cjpeg("-progressive", 64, 64);
  const carve_result carved = carve_file(concat(pad_to(first, 512), second), 512, jpg_only);
  EXPECT_EQ(carved.size, first.size());
}

TEST_F(JpgTest, DamagedOrTruncatedPicturesAreRejected)
{
  REQUIRE_TOOL("/usr/bin/cjpeg");
  const std::vector<uint8_t> picture = cjpeg("", 400, 300);
  ASSERT_GT(picture.size(), 8000u);
  std::vector<uint8_t> damaged = picture;
  const std::vector<uint8_t> noise = random_bytes(600, 5);
  std::copy(noise.begin(), noise.end(), damaged.begin() + picture.size() / 2);
  const carve_result broken = carve_file(concat(damaged, random_bytes(8000, 6)), 4096, jpg_only);
  EXPECT_TRUE(broken.found);
  EXPECT_EQ(broken.size, 0u);
  EXPECT_GT(broken.offset_error, picture.size() / 2);
  EXPECT_LE(broken.offset_error, picture.size());

  const std::vector<uint8_t> half(picture.begin(), picture.begin() + picture.size() / 2);
  EXPECT_EQ(carve_file(concat(half, random_bytes(8000, 7)), 4096, jpg_only).size, 0u);
  EXPECT_EQ(carve_file(half, 4096, jpg_only).size, 0u);
}

// What the disk saw of a carving pass: whether each read came inside the
// pass's gate, and what the final check did once it went back to read the
// file again (a read below the furthest one so far): its reads, and the
// progress reported meanwhile.
struct ReadWatch {
  bool inside_gate = false;
  int reads_outside_gate = 0;
  uint64_t furthest = 0;
  bool checking = false;
  int check_reads = 0;
  int check_entries = 0;  // of the gate
  int check_progress = 0;
};
ReadWatch read_watch;

int watching_pread(disk_desc *disk, void *buffer, unsigned int count, uint64_t offset)
{
  read_watch.reads_outside_gate += read_watch.inside_gate ? 0 : 1;
  read_watch.checking = read_watch.checking || offset < read_watch.furthest;
  read_watch.furthest = std::max<uint64_t>(read_watch.furthest, offset + count);
  read_watch.check_reads += read_watch.checking ? 1 : 0;
  return memory_pread(disk, buffer, count, offset);
}

// The decoder takes its input 4 KiB at a time: on a disk that answers each
// read slowly, the check must not cost a read per piece, and while it runs
// the walk stands still, so progress is reported from the check itself.
// Every read, the check's too, is made inside the gate, which is held for
// that read alone: the gate is left while the check decodes.
TEST_F(JpgTest, AFinalCheckReadsAheadInsideTheGateAndReportsProgress)
{
  REQUIRE_TOOL("/usr/bin/cjpeg");
  const std::vector<uint8_t> picture = cjpeg("-quality 95", 1200, 900);
  ASSERT_GT(picture.size(), 400000u);
  read_watch = ReadWatch();
  carve_pass_hooks hooks = {};
  const read_gate watching = {[](void *, int on) {
                                EXPECT_NE(read_watch.inside_gate, on != 0) << "the gate is entered twice";
                                read_watch.inside_gate = on != 0;
                                read_watch.check_entries += on != 0 && read_watch.checking ? 1 : 0;
                              },
                              nullptr};
  hooks.gate = &watching;
  hooks.progress = [](void *, uint64_t) { read_watch.check_progress += read_watch.checking ? 1 : 0; };
  carve_with_hooks(concat(picture, random_bytes(70000, 9)), 4096, jpg_only, hooks, watching_pread);
  EXPECT_EQ(read_watch.reads_outside_gate, 0);
  EXPECT_FALSE(read_watch.inside_gate);
  EXPECT_GT(read_watch.check_progress, 0);
  // A read per 128 KiB and a few around the picture's ends, not one per 4 KiB.
  EXPECT_GT(read_watch.check_reads, 0);
  EXPECT_LE(read_watch.check_reads, (int)(picture.size() / 0x20000) + 8);
  // The first of them entered the gate before the watch knew it was the check's.
  EXPECT_EQ(read_watch.check_entries, read_watch.check_reads - 1);
}

// A picture damaged in its last quarter, rejected when the next picture's
// header ended it, comes back by the look-back once that picture is taken
// out of the space. Its bytes up to the damage and the reader's read-ahead
// past it lie where they did: the check gives the same answer without
// decoding them again (no small read of the picture past its head).
struct RecheckWatch {
  uint64_t damaged_end = 0;
  std::vector<uint64_t> rejected_at;  // each finish of the damaged picture
  int decode_reads_after_first = 0;
};
RecheckWatch recheck_watch;

int recheck_pread(disk_desc *disk, void *buffer, unsigned int count, uint64_t offset)
{
  // The walk reads far larger pieces than a decoder's input.
  if (!recheck_watch.rejected_at.empty() && offset >= 0x50000 && offset < recheck_watch.damaged_end &&
      count <= 0x20000)
    recheck_watch.decode_reads_after_first++;
  return memory_pread(disk, buffer, count, offset);
}

TEST_F(JpgTest, ALookBackDoesNotDecodeAgainWhatADecodeRejected)
{
  REQUIRE_TOOL("/usr/bin/cjpeg");
  std::vector<uint8_t> damaged = cjpeg("-quality 95", 1600, 1200);
  ASSERT_GT(damaged.size(), 0x80000u);
  const std::vector<uint8_t> noise = random_bytes(600, 11);
  std::copy(noise.begin(), noise.end(), damaged.begin() + damaged.size() * 3 / 4);
  const std::vector<uint8_t> taken = cjpeg("", 64, 48);
  const std::vector<uint8_t> last = cjpeg("", 48, 64);
  std::vector<uint8_t> image = pad_to(concat(damaged, random_bytes(0x30000, 12)), 4096);
  const uint64_t taken_at = image.size();
  image = concat(concat(image, pad_to(concat(taken, random_bytes(0x8000, 13)), 4096)), last);
  image = concat(image, random_bytes(0x8000, 14));

  recheck_watch = RecheckWatch();
  recheck_watch.damaged_end = damaged.size();
  carve_pass_hooks hooks = {};
  std::vector<uint64_t> accepted;
  hooks.user = &accepted;
  hooks.finished = [](void *user, file_recovery *rec) {
    if (rec->location.start == 0)
      recheck_watch.rejected_at.push_back(rec->file_size == 0 ? rec->offset_error : 0);
    else if (rec->file_size != 0)
      static_cast<std::vector<uint64_t> *>(user)->push_back(rec->location.start);
    return 0;
  };
  carve_with_hooks(image, 4096, jpg_only, hooks, recheck_pread);
  ASSERT_EQ(recheck_watch.rejected_at.size(), 2u);
  EXPECT_GT(recheck_watch.rejected_at[0], damaged.size() * 3 / 4);
  EXPECT_EQ(recheck_watch.rejected_at[1], recheck_watch.rejected_at[0]);
  EXPECT_EQ(recheck_watch.decode_reads_after_first, 0);
  ASSERT_FALSE(accepted.empty());
  EXPECT_EQ(accepted.front(), taken_at);
}

TEST_F(JpgTest, ThumbnailChainAndDateFromExif)
{
  REQUIRE_TOOL("/usr/bin/cjpeg");
  const std::vector<uint8_t> picture = cjpeg("");
  std::vector<uint8_t> thumbnail = cjpeg("", 32, 24);
  const std::vector<uint8_t> good = with_exif_thumbnail(picture, thumbnail);
  const carve_result carved = carve_file(concat(good, random_bytes(9000, 8)), 512, jpg_only);
  EXPECT_EQ(carved.size, good.size());
  EXPECT_EQ(carved.time, 1300183872);

  // An XMP segment after the Exif one holds no date and does not clear it.
  std::vector<uint8_t> xmp = segment(0xE1, 40, ' ');
  std::copy_n("http://ns.adobe.com/xap/1.0/", 28, xmp.begin() + 4);
  const std::vector<uint8_t> with_xmp = concat(concat(soi, xmp), std::vector<uint8_t>(picture.begin() + 2, picture.end()));
  EXPECT_EQ(carve_file(with_exif_thumbnail(with_xmp, thumbnail), 512, jpg_only).time, 1300183872);

  thumbnail[2] = 0x00;  // the thumbnail's first marker no longer starts with FF
  const std::vector<uint8_t> bad = with_exif_thumbnail(picture, thumbnail);
  EXPECT_EQ(carve_file(concat(bad, random_bytes(9000, 8)), 512, jpg_only).size, 0u);
}

TEST_F(JpgTest, HeaderChecks)
{
  const std::vector<uint8_t> frame_start = {0xFF, 0xC0, 0x00, 0x11};
  const std::vector<uint8_t> jfif = concat(concat(concat(soi, segment(0xE0, 16)), segment(0xDB, 67)), frame_start);
  struct probe_case {
    const char *name;
    std::vector<uint8_t> block;
    unsigned int safe;
    const format_descriptor *carving;
    const char *carving_extension;
    bool found;
    const char *extension;
    uint64_t min_size;
  };
  std::vector<uint8_t> broken_chain = jfif;
  broken_chain[20] = 0x00;
  std::vector<uint8_t> avi_frame = concat(soi, segment(0xE0, 16, 0));
  std::copy_n("AVI1", 4, avi_frame.begin() + 6);
  avi_frame = concat(avi_frame, frame_start);
  const std::vector<uint8_t> long_header = concat(concat(concat(soi, segment(0xE0, 2000)), segment(0xE2, 2000)), jfif);
  std::vector<uint8_t> exif_start = concat(concat(soi, segment(0xE1, 3100)), jfif);
  std::copy_n("Exif", 4, exif_start.begin() + 6);
  std::vector<uint8_t> exif_marked = exif_start;
  exif_marked[2 + 3100] = 0xFF;
  exif_marked[2 + 3101] = 0xD8;
  const probe_case cases[] = {
      {"frame marker at 89", jfif, 0, nullptr, nullptr, true, "jpg", 288},
      {"broken marker chain", broken_chain, 0, nullptr, nullptr, false, "", 0},
      {"inside an InDesign file", jfif, 0, &format_indd, nullptr, false, "", 0},
      {"motion-JPEG frame inside RIFF", avi_frame, 0, &format_riff, nullptr, false, "", 0},
      {"other JPEG inside RIFF", jfif, 0, &format_riff, nullptr, true, "jpg", 288},
      {"motion-JPEG frame alone", avi_frame, 0, nullptr, nullptr, true, "jpg", 288},
      {"header past 3072 bytes", long_header, 0, nullptr, nullptr, true, "jpg", 4006},
      {"Exif start, detection scan", exif_marked, 1, nullptr, nullptr, true, "Exif", 3104},
      {"Exif start without the mark", exif_start, 1, nullptr, nullptr, true, "", 3104},
      {"Exif start, carving", exif_marked, 0, nullptr, nullptr, true, "jpg", 3104},
      {"inside an Exif file, detection scan", jfif, 1, &format_jpg, "Exif", false, "", 0},
  };
  for (const probe_case &c : cases) {
    const probe_result probed = probe_header(c.block, jpg_only, c.safe, c.carving, c.carving_extension);
    EXPECT_EQ(probed.found, c.found) << c.name;
    EXPECT_EQ(probed.extension, c.extension) << c.name;
    EXPECT_EQ(probed.min_filesize, c.min_size) << c.name;
  }
}

TEST_F(JpgTest, RandomAndTruncatedDataNeverReadsOutOfBounds)
{
  REQUIRE_TOOL("/usr/bin/cjpeg");
  const std::vector<uint8_t> picture = cjpeg("-progressive", 96, 64);
  const std::vector<uint8_t> exif = with_exif_thumbnail(picture, cjpeg("", 16, 16));
  for (uint32_t seed = 1; seed <= 30; seed++) {
    std::vector<uint8_t> image = random_bytes(12000, seed);
    const std::vector<uint8_t> &source = seed % 2 != 0 ? picture : exif;
    // Start with a real header cut anywhere, or with a bare signature.
    const size_t keep = seed % 3 == 0 ? 4 : (size_t)(seed * 97) % source.size();
    std::copy_n(source.begin(), std::max<size_t>(keep, 4), image.begin());
    const carve_result carved = carve_file(image, 512, jpg_only);
    EXPECT_LE(carved.size, image.size());
  }
}

}  // namespace
