// Carving real files, made by the tools that write them, laid into random
// data: each comes back whole and byte for byte, under its own kind.
#include "tests/engine/carver_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

using namespace carvertest;
using testsupport::TempDir;

namespace {

std::string prose(size_t length)
{
  static const char *const words[] = {"the", "carving", "of", "a", "picture", "ends", "where", "its", "data",
                                      "ends,", "and", "text", "inside", "it", "is", "only", "its", "own."};
  std::string text;
  for (size_t i = 0; text.size() < length; i++)
    text += std::string(words[(i * 7) % 18]) + ((i % 11) == 10 ? "\n" : " ");
  text.resize(length);
  return text;
}

// A noisy picture made by cjpeg; with `comment`, that text is put in COM
// segments of at most 60000 bytes right after the start marker.
std::vector<uint8_t> jpeg(const TempDir &dir, unsigned int width, unsigned int height, const std::string &comment = "")
{
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  std::vector<uint8_t> ppm(header.begin(), header.end());
  const std::vector<uint8_t> pixels = testsupport::random_bytes(width * height * 3, width * 7 + height);
  ppm.insert(ppm.end(), pixels.begin(), pixels.end());
  testsupport::write_file(dir.file("picture.ppm"), ppm);
  EXPECT_EQ(testsupport::run("/usr/bin/cjpeg -outfile " + dir.file("picture.jpg") + " " + dir.file("picture.ppm")), 0);
  std::vector<uint8_t> picture = testsupport::read_file(dir.file("picture.jpg"));
  std::vector<uint8_t> segments;
  for (size_t at = 0; at < comment.size(); at += 60000) {
    const std::string part = comment.substr(at, 60000);
    const size_t length = part.size() + 2;
    segments.insert(segments.end(), {0xFF, 0xFE, (uint8_t)(length >> 8), (uint8_t)length});
    segments.insert(segments.end(), part.begin(), part.end());
  }
  picture.insert(picture.begin() + 2, segments.begin(), segments.end());
  return picture;
}

uint64_t sectorAfter(uint64_t offset)
{
  return (offset + 511) / 512 * 512;
}

// Every carved file under `folder`, as the bytes its runs hold.
void collect(const std::vector<uint8_t> &image, const VFSDirNode *folder, std::vector<std::vector<uint8_t>> *carved,
             std::vector<QString> *kinds)
{
  for (int i = 0; i < folder->fileCount(); i++) {
    carved->push_back(CarverOnImage::runBytes(image, folder->fileAt(i)));
    kinds->push_back(folder->name);
  }
  for (int i = 0; i < folder->folderCount(); i++)
    collect(image, folder->folderAt(i), carved, kinds);
}

// The kind folder of the carved file that holds exactly `bytes`, or "" when none does.
QString kindOf(const std::vector<std::vector<uint8_t>> &carved, const std::vector<QString> &kinds,
               const std::vector<uint8_t> &bytes)
{
  for (size_t i = 0; i < carved.size(); i++)
    if (carved[i] == bytes)
      return kinds[i];
  return QString();
}

// The kind folder of the carved file that starts with `bytes`, or "".
QString kindOfFileStartingWith(const std::vector<std::vector<uint8_t>> &carved, const std::vector<QString> &kinds,
                               const std::vector<uint8_t> &bytes)
{
  for (size_t i = 0; i < carved.size(); i++)
    if (carved[i].size() >= bytes.size() && std::equal(bytes.begin(), bytes.end(), carved[i].begin()))
      return kinds[i];
  return QString();
}

// Random data holding each of `files` at the start of a sector, a few
// sectors of noise before it.
struct Laid {
  std::vector<uint8_t> image;
  std::vector<uint64_t> at;
};

Laid layIntoRandom(const std::vector<std::vector<uint8_t>> &files, uint32_t seed)
{
  Laid laid;
  laid.image = testsupport::random_bytes(0x30200, seed);
  for (size_t i = 0; i < files.size(); i++) {
    const uint64_t at = sectorAfter(laid.image.size());
    laid.at.push_back(at);
    place(laid.image, at, files[i]);
    place(laid.image, laid.image.size(), testsupport::random_bytes(512 * (3 + i % 5) + 77, seed + i + 1));
  }
  place(laid.image, laid.image.size(), testsupport::random_bytes(0x20000, seed + 99));
  return laid;
}

// A FAT volume of `kib` KiB made by mkfs.fat with 4 KiB clusters, and where
// its data area starts: after the reserved sectors, the FATs and the root
// folder (0 when the tool failed).
std::vector<uint8_t> freshFat(const std::string &path, int bits, unsigned int kib, uint64_t *dataStart)
{
  *dataStart = 0;
  if (testsupport::run("/usr/sbin/mkfs.fat -C -F " + std::to_string(bits) + " -s 8 -S 512 " + path + " " +
                       std::to_string(kib) + " >/dev/null 2>&1") != 0)
    return {};
  std::vector<uint8_t> image = testsupport::read_file(path);
  if (image.size() < 512)
    return image;
  const uint64_t reserved = image[14] | image[15] << 8;
  const uint64_t fat16Sectors = image[22] | image[23] << 8;
  const uint64_t fatSectors = fat16Sectors != 0 ? fat16Sectors : image[36] | image[37] << 8 | image[38] << 16;
  const uint64_t rootEntries = image[17] | image[18] << 8;
  *dataStart = (reserved + image[16] * fatSectors + rootEntries * 32 / 512) * 512;
  return image;
}

struct Carved {
  std::vector<std::vector<uint8_t>> files;
  std::vector<QString> kinds;
};

Carved carveImage(const TempDir &dir, const std::vector<uint8_t> &image,
                  EngineModeFlags flags = EngineModeFilesUnknownFileSystem)
{
  testsupport::write_file(dir.file("image.dd"), image);
  CarverOnImage carver(dir.file("image.dd"));
  carver.scan(flags);
  Carved carved;
  collect(image, carver.rawFiles, &carved.files, &carved.kinds);
  return carved;
}

}  // namespace

TEST(CarverRealFiles, TextInsideAPictureNeitherCutsItNorComesOutOnItsOwn)
{
  REQUIRE_TOOL("/usr/bin/cjpeg");
  TempDir dir;
  // Comments long enough that whole blocks of every size read as prose.
  const std::vector<uint8_t> picture = jpeg(dir, 200, 150, prose(150000));
  const Laid laid = layIntoRandom({picture}, 3);
  const Carved carved = carveImage(dir, laid.image);
  EXPECT_EQ(kindOf(carved.files, carved.kinds, picture), QStringLiteral("Pictures (jpg)"));
  EXPECT_EQ(carved.files.size(), 1u);
}

TEST(CarverRealFiles, FormatsWithTextHeadersAreNotTakenAsText)
{
  REQUIRE_TOOL("/usr/bin/convert");
  REQUIRE_TOOL("/usr/bin/dpkg-deb");
  TempDir dir;
  REQUIRE_TOOL("/usr/bin/groff");
  ASSERT_EQ(testsupport::run("/usr/bin/convert -size 64x48 gradient:red-blue " + dir.file("p.fits")), 0);
  ASSERT_EQ(testsupport::run("printf '.TH T 1\\n.SH NAME\\nt \\\\- a page\\n' | /usr/bin/groff -man -Tps > " +
                             dir.file("p.ps")),
            0);
  ASSERT_EQ(testsupport::run("mkdir -p " + dir.file("pkg/DEBIAN") + " " + dir.file("pkg/usr/share/doc/t") +
                             " && printf 'Package: t\\nVersion: 1\\nArchitecture: all\\nMaintainer: a <a@b>\\n"
                             "Description: t\\n' > " + dir.file("pkg/DEBIAN/control") + " && head -c 3000 /dev/urandom > " +
                             dir.file("pkg/usr/share/doc/t/data") + " && /usr/bin/dpkg-deb -Zgzip --build " +
                             dir.file("pkg") + " " + dir.file("t.deb") + " >/dev/null"),
            0);
  struct text_header_case {
    std::vector<uint8_t> bytes;
    const char *kind;
    bool ends;  // false: the format has no end rule, and the file runs on past its bytes
  };
  std::vector<text_header_case> cases = {
      {testsupport::read_file(dir.file("p.fits")), "fits", true},
      {testsupport::read_file(dir.file("p.ps")), "ps", true},
      {testsupport::read_file(dir.file("t.deb")), "deb", false},
      {testsupport::read_file("/usr/bin/gunzip"), "sh", true},
      {testsupport::read_file("/etc/fonts/fonts.conf"), "xml", true},
  };
  std::vector<std::vector<uint8_t>> files;
  for (const text_header_case &c : cases) {
    ASSERT_FALSE(c.bytes.empty()) << c.kind;
    // A text file ends at its first byte that is not text.
    files.push_back(c.bytes);
    files.back().push_back(0);
  }
  const Laid laid = layIntoRandom(files, 5);
  const Carved carved = carveImage(dir, laid.image);
  for (const text_header_case &c : cases) {
    const QString kind = c.ends ? kindOf(carved.files, carved.kinds, c.bytes)
                                : kindOfFileStartingWith(carved.files, carved.kinds, c.bytes);
    EXPECT_EQ(kind, QString::fromLatin1(c.kind));
  }
}

TEST(CarverRealFiles, FewHeadersInTheFirstGigabytesStillProbeEverySector)
{
  REQUIRE_TOOL("/usr/bin/cjpeg");
  TempDir dir;
  // Past the first 2 GiB, which hold no header, pictures on sector
  // boundaries that no 4096-byte block would meet.
  const uint64_t quiet = 0x80000000ULL + 0x100000;
  std::vector<std::vector<uint8_t>> pictures;
  for (unsigned int i = 0; i < 4; i++)
    pictures.push_back(jpeg(dir, 48 + 8 * i, 40));
  std::vector<uint8_t> tail = testsupport::random_bytes(0x1000, 8);
  std::vector<uint64_t> at;
  for (const auto &picture : pictures) {
    at.push_back(sectorAfter(tail.size()) + 512 * (1 + at.size() % 3));
    place(tail, at.back(), picture);
    place(tail, tail.size(), testsupport::random_bytes(0x1200, 9 + (uint32_t)at.size()));
  }
  const std::string path = dir.file("image.dd");
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), (off_t)quiet), (ssize_t)tail.size());
  close(fd);
  CarverOnImage carver(path);
  const ScanSummary summary = carver.scan(EngineModeFilesUnknownFileSystem);
  EXPECT_TRUE(carver.engine->fewHeaders());
  EXPECT_EQ(carver.engine->blockSize(), 512u);
  EXPECT_EQ(summary.filesFound, pictures.size());
  const VFSDirNode *folder = carver.folder(QStringLiteral("Pictures (jpg)"));
  ASSERT_NE(folder, nullptr);
  for (int i = 0; i < folder->fileCount() && i < (int)pictures.size(); i++) {
    const VFSFileNode *file = folder->fileAt(i);
    EXPECT_EQ(file->startOffset, quiet + at[i]);
    EXPECT_EQ(file->size, pictures[i].size());
  }
}

TEST(CarverRealFiles, BlocksNeverSpanTwoClustersOfAKnownFileSystem)
{
  REQUIRE_TOOL("/usr/sbin/mkfs.fat");
  REQUIRE_TOOL("/usr/bin/cjpeg");
  TempDir dir;
  const std::string path = dir.file("fat.img");
  uint64_t dataStart = 0;
  std::vector<uint8_t> image = freshFat(path, 16, 32768, &dataStart);
  ASSERT_NE(dataStart, 0u);
  const uint64_t cluster = 4096;
  // Ten pictures on clusters 8 KiB apart first, as the block-size guess
  // sees them, then pictures on the clusters between.
  std::vector<std::vector<uint8_t>> pictures;
  std::vector<uint64_t> at;
  for (unsigned int i = 0; i < 14; i++) {
    pictures.push_back(jpeg(dir, 24 + 2 * i, 16));
    ASSERT_LE(pictures.back().size(), cluster);
    const uint64_t index = i < 10 ? 2 * i : 2 * i + 1;
    at.push_back(dataStart + (index + 64) * cluster);
    place(image, at.back(), testsupport::random_bytes(cluster, 40 + i));
    place(image, at.back(), pictures.back());
  }
  testsupport::write_file(path, image);
  ImageVolume volume(QStringLiteral("fat.img"), QString::fromStdString(path), image.size(), 0, 512, 0, 1);
  VFSDirNode root(QStringLiteral("fat.img"), nullptr);
  VFSDirNode *rawFiles = root.appendFolder(QStringLiteral("Raw Files"));
  RecoveryEngineWin32Carver engine(&volume, 1);
  engine.setModeFlags(EngineModeFilesKnownFileSystem);
  engine.prepareScan();
  const ScanSummary summary = engine.startScan(rawFiles);
  EXPECT_LE(engine.blockSize(), cluster);
  EXPECT_EQ(summary.filesFound, pictures.size());
  std::vector<std::vector<uint8_t>> carved;
  std::vector<QString> kinds;
  collect(image, rawFiles, &carved, &kinds);
  for (size_t i = 0; i < pictures.size(); i++)
    EXPECT_EQ(kindOf(carved, kinds, pictures[i]), QStringLiteral("Pictures (jpg)")) << "picture " << i;
}

TEST(CarverRealFiles, FilesRunningToTheMediumEndAreCutWhereItsDataEnds)
{
  REQUIRE_TOOL("/usr/bin/convert");
  REQUIRE_TOOL("/usr/bin/dpkg-deb");
  TempDir dir;
  ASSERT_EQ(testsupport::run("/usr/bin/convert -size 64x48 gradient:red-blue " + dir.file("p.png")), 0);
  ASSERT_EQ(testsupport::run("mkdir -p " + dir.file("pkg/DEBIAN") + " && printf 'Package: t\\nVersion: 1\\n"
                             "Architecture: all\\nMaintainer: a <a@b>\\nDescription: t\\n' > " +
                             dir.file("pkg/DEBIAN/control") + " && /usr/bin/dpkg-deb -Zgzip --build " +
                             dir.file("pkg") + " " + dir.file("t.deb") + " >/dev/null"),
            0);
  const struct {
    std::vector<uint8_t> bytes;
    bool ends;  // false: no end rule, the file runs to the medium's end
  } cases[] = {{testsupport::read_file(dir.file("p.png")), true}, {testsupport::read_file(dir.file("t.deb")), false}};
  for (const auto &c : cases) {
    ASSERT_FALSE(c.bytes.empty());
    // One header: blocks of 64 KiB from it, and the medium ends 1 KiB into
    // the fourth, with only noise after the file.
    const uint64_t at = 0x30200;
    std::vector<uint8_t> image = testsupport::random_bytes(at + 3 * 0x10000 + 1024, 21);
    place(image, at, c.bytes);
    testsupport::write_file(dir.file("image.dd"), image);
    CarverOnImage carver(dir.file("image.dd"));
    const ScanSummary summary = carver.scan(EngineModeFilesUnknownFileSystem);
    ASSERT_EQ(summary.filesFound, 1u);
    const VFSFileNode *file = carver.rawFiles->folderAt(0)->fileAt(0);
    EXPECT_EQ(file->startOffset, at);
    const std::vector<uint8_t> rest(image.begin() + at, image.end());
    EXPECT_EQ(CarverOnImage::runBytes(image, file), c.ends ? c.bytes : rest);
    EXPECT_EQ(file->size, c.ends ? c.bytes.size() : rest.size());
  }
}

TEST(CarverRealFiles, MatroskaWebmAndDpxOfCurrentWritersAreFound)
{
  REQUIRE_TOOL("/usr/bin/ffmpeg");
  REQUIRE_TOOL("/usr/bin/convert");
  TempDir dir;
  const std::string source = "/usr/bin/ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=5 -t 1 -y ";
  ASSERT_EQ(testsupport::run(source + dir.file("v.mkv")), 0);
  ASSERT_EQ(testsupport::run(source + "-c:v libvpx " + dir.file("v.webm")), 0);
  ASSERT_EQ(testsupport::run("/usr/bin/convert -size 64x48 gradient:red-blue " + dir.file("p.dpx")), 0);
  const struct {
    const char *file;
    const char *kind;
  } cases[] = {{"v.mkv", "Videos (mkv)"}, {"v.webm", "webm"}, {"p.dpx", "dpx"}};
  std::vector<std::vector<uint8_t>> files;
  for (const auto &c : cases)
    files.push_back(testsupport::read_file(dir.file(c.file)));
  const Laid laid = layIntoRandom(files, 13);
  const Carved carved = carveImage(dir, laid.image);
  for (size_t i = 0; i < 2; i++)
    EXPECT_EQ(kindOf(carved.files, carved.kinds, files[i]), QString::fromLatin1(cases[i].kind)) << cases[i].file;
  // The picture ends where its header's file size says, which this writer
  // puts before its last bytes: only its kind is looked at.
  const std::vector<uint8_t> dpxHead(files[2].begin(), files[2].begin() + 2048);
  EXPECT_EQ(kindOfFileStartingWith(carved.files, carved.kinds, dpxHead), QStringLiteral("dpx"));
}

TEST(CarverRealFiles, FlashMoviesAreBoundedByTheirLengthAndNoiseMakesNone)
{
  REQUIRE_TOOL("/usr/bin/ffmpeg");
  REQUIRE_TOOL("/usr/bin/python3");
  TempDir dir;
  ASSERT_EQ(testsupport::run("/usr/bin/ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=5 -t 1 -f swf -y " +
                             dir.file("v.swf")),
            0);
  // The compressed form: the same header with "CWS", the rest deflated.
  ASSERT_EQ(testsupport::run("/usr/bin/python3 -c \"import zlib,sys; d=open(sys.argv[1],'rb').read(); "
                             "open(sys.argv[2],'wb').write(b'CWS'+d[3:8]+zlib.compress(d[8:]))\" " +
                             dir.file("v.swf") + " " + dir.file("v.swc")),
            0);
  const std::vector<uint8_t> plain = testsupport::read_file(dir.file("v.swf"));
  const std::vector<uint8_t> compressed = testsupport::read_file(dir.file("v.swc"));
  ASSERT_GT(plain.size(), 8u);
  ASSERT_LT(compressed.size(), plain.size());
  // Signatures in noise whose version or length no movie has.
  std::vector<uint8_t> noise = {'C', 'W', 'S', 0xEE, 0x10, 0x20, 0x30, 0x40};
  std::vector<uint8_t> short_noise = {'F', 'W', 'S', 9, 3, 0, 0, 0};
  const Laid laid = layIntoRandom({plain, compressed, noise, short_noise}, 17);
  const Carved carved = carveImage(dir, laid.image);
  EXPECT_EQ(kindOf(carved.files, carved.kinds, plain), QStringLiteral("swf"));
  // A compressed movie runs at most to its inflated length.
  const std::vector<uint8_t> bounded(laid.image.begin() + laid.at[1], laid.image.begin() + laid.at[1] + plain.size());
  EXPECT_EQ(kindOf(carved.files, carved.kinds, bounded), QStringLiteral("swc"));
  EXPECT_EQ(carved.files.size(), 2u);
}

TEST(CarverRealFiles, DiskImageHoldingPicturesComesBackWhole)
{
  REQUIRE_TOOL("/usr/bin/cjpeg");
  REQUIRE_TOOL("/usr/bin/convert");
  REQUIRE_TOOL("/usr/bin/genisoimage");
  TempDir dir;
  ASSERT_EQ(testsupport::run("mkdir -p " + dir.file("tree")), 0);
  testsupport::write_file(dir.file("tree/a.jpg"), jpeg(dir, 120, 90));
  ASSERT_EQ(testsupport::run("/usr/bin/convert -size 64x48 gradient:red-blue " + dir.file("tree/b.png")), 0);
  ASSERT_EQ(testsupport::run("/usr/bin/genisoimage -quiet -o " + dir.file("t.iso") + " " + dir.file("tree")), 0);
  const std::vector<uint8_t> iso = testsupport::read_file(dir.file("t.iso"));
  ASSERT_FALSE(iso.empty());
  const Laid laid = layIntoRandom({iso}, 23);
  const Carved carved = carveImage(dir, laid.image);
  EXPECT_EQ(kindOf(carved.files, carved.kinds, iso), QStringLiteral("iso"));
}

TEST(CarverRealFiles, PostScriptComesBackWithTheLineEndAfterItsLastComment)
{
  REQUIRE_TOOL("/usr/bin/groff");
  TempDir dir;
  ASSERT_EQ(testsupport::run("printf 'Hello\\n.br\\nSome text for a page.\\n' | /usr/bin/groff -Tps > " +
                             dir.file("p.ps")),
            0);
  const std::vector<uint8_t> postscript = testsupport::read_file(dir.file("p.ps"));
  const std::string eof = "%%EOF\n";
  ASSERT_GT(postscript.size(), eof.size());
  ASSERT_TRUE(std::equal(eof.begin(), eof.end(), postscript.end() - eof.size()));
  // The same document with a comment line that puts "%%EOF" at the end of a
  // sector and its line end at the start of the next.
  std::vector<uint8_t> padded = postscript;
  const size_t firstLine = (size_t)(std::find(padded.begin(), padded.end(), '\n') - padded.begin()) + 1;
  const size_t footerEnd = padded.size() - 1;
  const std::string comment = "%" + std::string((512 - footerEnd % 512 + 510) % 512, ' ') + "\n";
  padded.insert(padded.begin() + firstLine, comment.begin(), comment.end());
  ASSERT_EQ((padded.size() - 1) % 512, 0u);
  // Deep Files Recovery of a 1 MiB stretch of random data holding both.
  std::vector<uint8_t> image = testsupport::random_bytes(0x100000, 31);
  place(image, 0x40000, postscript);
  place(image, 0x80000, padded);
  const Carved carved = carveImage(dir, image);
  EXPECT_EQ(kindOf(carved.files, carved.kinds, postscript), QStringLiteral("ps"));
  EXPECT_EQ(kindOf(carved.files, carved.kinds, padded), QStringLiteral("ps"));
}

TEST(CarverRealFiles, APictureBeforeADocumentHoldingAThumbnailComesBackAtItsOwnSize)
{
  REQUIRE_TOOL("/usr/bin/convert");
  REQUIRE_TOOL("/usr/bin/zip");
  TempDir dir;
  ASSERT_EQ(testsupport::run("/usr/bin/convert -size 300x200 plasma:fractal -seed 4 " + dir.file("p.png")), 0);
  // A document as office suites write one: a stored mimetype first and a
  // PNG thumbnail among its parts.
  ASSERT_EQ(testsupport::run("cd " + dir.path() + " && mkdir -p d/Thumbnails && printf " +
                             "'application/vnd.oasis.opendocument.text' > d/mimetype && " +
                             "/usr/bin/convert -size 64x48 gradient:red-blue d/Thumbnails/thumbnail.png && " +
                             "printf '<office:document-content/>' > d/content.xml && cd d && " +
                             "/usr/bin/zip -q -X -0 ../t.odt mimetype Thumbnails/thumbnail.png content.xml"),
            0);
  const std::vector<uint8_t> picture = testsupport::read_file(dir.file("p.png"));
  const std::vector<uint8_t> document = testsupport::read_file(dir.file("t.odt"));
  ASSERT_FALSE(picture.empty() || document.empty());
  std::vector<uint8_t> image = testsupport::random_bytes(0x100000, 33);
  const uint64_t at = 0x40000;
  const uint64_t documentAt = sectorAfter(at + picture.size());
  place(image, at, picture);
  place(image, documentAt, document);
  // The thumbnail lies inside a sector, so no block starts a file there.
  const uint8_t signature[] = {0x89, 'P', 'N', 'G'};
  const auto thumbnail = std::search(document.begin(), document.end(), std::begin(signature), std::end(signature));
  ASSERT_NE(thumbnail, document.end());
  ASSERT_NE((documentAt + (uint64_t)(thumbnail - document.begin())) % 512, 0u);
  const Carved carved = carveImage(dir, image, EngineModePhotosUnknownFileSystem);
  EXPECT_EQ(kindOf(carved.files, carved.kinds, picture), QStringLiteral("Pictures (png)"));
}

TEST(CarverRealFiles, BlocksKeepInsideTheClustersOfASmallFat32OnEveryRoad)
{
  REQUIRE_TOOL("/usr/sbin/mkfs.fat");
  REQUIRE_TOOL("/usr/bin/cjpeg");
  TempDir dir;
  // A FAT32 with fewer clusters than FAT32 usually has, 4 KiB clusters, its
  // data area 4 KiB-aligned.
  const std::string path = dir.file("fat32.img");
  uint64_t dataStart = 0;
  std::vector<uint8_t> image = freshFat(path, 32, 40960, &dataStart);
  ASSERT_EQ(image.size(), 40u << 20);
  const uint64_t cluster = 4096;
  ASSERT_EQ(dataStart % cluster, 0u);
  // Eleven pictures 32 KiB-aligned first, which the block-size guess takes
  // for the rule, then pictures at odd clusters and one more aligned.
  const std::vector<uint8_t> picture = jpeg(dir, 400, 300);
  const uint64_t clusters[] = {300, 500, 700, 900, 1100, 1300, 1500, 1700, 1900, 2100, 2500, 3001, 4001, 5001, 6000};
  for (uint64_t c : clusters)
    place(image, dataStart + (c - 2) * cluster, picture);
  testsupport::write_file(path, image);
  const EngineModeFlags roads[] = {EngineModePhotosUnknownFileSystem, EngineModePhotosKnownFileSystem,
                                   EngineModeFilesUnknownFileSystem};
  for (EngineModeFlags road : roads) {
    CarverOnImage carver(path);
    const ScanSummary summary = carver.scan(road);
    EXPECT_LE(carver.engine->blockSize(), cluster) << "road " << road;
    EXPECT_EQ(summary.filesFound, std::size(clusters)) << "road " << road;
    const VFSDirNode *folder = carver.folder(QStringLiteral("Pictures (jpg)"));
    ASSERT_NE(folder, nullptr) << "road " << road;
    for (int i = 0; i < folder->fileCount(); i++)
      EXPECT_EQ(CarverOnImage::runBytes(image, folder->fileAt(i)), picture) << "road " << road << ", file " << i;
  }
}
