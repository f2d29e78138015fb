// Carving alone on Debian's forensics sample images: every audio, video and
// office-document original stored there in one piece comes out byte for byte.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/engine/carver_fixture.h"
#include "tests/support/test_support.h"

using namespace carvertest;

namespace {

// Paths are relative to the originals folder that expect_originals_carved puts before them, so an
// entry needs no leading slash.
const char *const kMediaOriginals[] = {
    "audio1/debian.mp3",        "audio1/debian.ogg",        "audio1/debian.wav",
    "audio2/deleted.mp3",       "audio2/deleted.ogg",       "audio2/deleted.wav",
    "movie1/VID_20191220_170832.mp4",
    "movie2/movie-hello.avi",   "movie2/movie-hello.mp4",   "movie2/movie-hello.mpeg",
    "movie2/movie-hello.ogg",
};

// Gathers contents only, from the whole folder tree. The set merges equal files, and the kind
// folder a file was carved into is not kept.
void collect(const std::vector<uint8_t> &image, const VFSDirNode *folder, std::set<std::vector<uint8_t>> *carved)
{
  for (int i = 0; i < folder->fileCount(); i++)
    carved->insert(CarverOnImage::runBytes(image, folder->fileAt(i)));
  for (int i = 0; i < folder->folderCount(); i++)
    collect(image, folder->folderAt(i), carved);
}

const char *const kDocumentOriginals[] = {
    "text1/a-text.docx", "text1/a-text.odt", "text2/d-text.docx", "text2/d-text.odt",
    "text1/a-text.pdf",  "text1/a-text-pass-A5d.pdf", "text1/a-text-pass-peanuts.pdf", "text2/d-text.pdf",
};

// Carves the FAT32 and the NTFS sample images and expects each of `originals`
// among the carved files; false when neither image is installed.
bool expect_originals_carved(const char *const *originals, size_t count)
{
  // Counts the images that were found: with one of the two missing the other is still checked, and
  // only zero makes the caller skip.
  int images = 0;
  for (const char *name : {"vfat", "ntfs"}) {
    const std::string path = testsupport::forensics_sample(name);
    if (path.empty())
      continue;
    images++;
    // runBytes takes the carved bytes from this copy, while the carver is given the path.
    const std::vector<uint8_t> image = testsupport::read_file(path);
    CarverOnImage carver(path);
    carver.scan(EngineModeFilesUnknownFileSystem);
    std::set<std::vector<uint8_t>> carved;
    collect(image, carver.rawFiles, &carved);
    for (size_t i = 0; i < count; i++) {
      const std::vector<uint8_t> bytes =
          testsupport::read_file(std::string("/usr/share/forensics-samples/original-files/") + originals[i]);
      // Tells an original that could not be read from one that was not carved.
      EXPECT_FALSE(bytes.empty()) << originals[i];
      // A set's count is 0 or 1, so several equal copies still pass, as do extra carved files. One
      // byte too many or too few gives 0.
      EXPECT_EQ(carved.count(bytes), 1u) << name << ": " << originals[i];
    }
  }
  return images > 0;
}

TEST(CarverMediaSamples, AudioAndVideoOriginalsAreCarvedByteExact)
{
  // The size is worked out here, 11 names, because the array reaches the function as a bare
  // pointer.
  if (!expect_originals_carved(kMediaOriginals, sizeof(kMediaOriginals) / sizeof(kMediaOriginals[0])))
    GTEST_SKIP() << "forensics-samples-vfat and forensics-samples-ntfs are not installed";
}

TEST(CarverMediaSamples, OfficeDocumentOriginalsAreCarvedByteExact)
{
  if (!expect_originals_carved(kDocumentOriginals, sizeof(kDocumentOriginals) / sizeof(kDocumentOriginals[0])))
    GTEST_SKIP() << "forensics-samples-vfat and forensics-samples-ntfs are not installed";
}

}  // namespace
