/*
 * Builds byte images in memory, or makes files with ffmpeg and cjpeg, and checks how the carver
 * recognises, names and measures video and audio files. Small builders compose sizes, atoms and
 * chunks, and larger ones chain packs, packets and frames into streams. Header checks hand bytes
 * to probe_header and look at the extension; size checks append other data and run carve_file, so
 * the end has to come from the format's own structure. Tests that plant one file inside another go
 * through carve_all and compare sizes by start offset. Several size checks repeat with blocks of
 * 512 and 4096 bytes, so the same structure meets different block borders.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "carve/catalogue.h"
#include "tests/carve/harness.h"
#include "tests/carve/jpeg_fixture.h"
#include "tests/support/test_support.h"

using namespace carvetest;
using testsupport::random_bytes;

namespace {

// The JPEG format is absent here, so tests that need pictures recognised inside a video pass their
// own set.
const format_set video_formats = {&format_mov, &format_riff, &format_mkv, &format_mpg, &format_m2ts,
                                  &format_asf, &format_flv,  &format_swf, &format_dv,  &format_mxf,
                                  &format_ifo, &format_veg,  &format_fcp, &format_wnk, &format_ogg,
                                  &format_mp3};

typedef std::vector<uint8_t> bytes;

// Takes the `const char *` fields of the case tables, where the conversion to std::string stops at
// the first zero. A string literal picks the template below instead, as an exact match.
bytes text(const std::string &s)
{
  return bytes(s.begin(), s.end());
}

// A literal's bytes, embedded zeros included.
template <size_t N> bytes text(const char (&literal)[N])
{
  // N counts the literal's closing zero, which is dropped: "isom\0\0\0\0isom" has N = 13 and gives
  // 12 bytes.
  return bytes(literal, literal + N - 1);
}

bytes joined(std::initializer_list<bytes> parts)
{
  bytes all;
  for (const bytes &part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Most significant byte first, the order of atom sizes: be32(108) gives 00 00 00 6C.
bytes be32(uint32_t v)
{
  return {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v};
}

// Least significant byte first, as RIFF sizes are stored: le32(1992) gives C8 07 00 00.
bytes le32(uint32_t v)
{
  return {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
}

// Bytes that hold no header of these formats at a block start, nor an atom
// of a known type.
bytes junk(size_t length, uint32_t seed = 5)
{
  bytes data = random_bytes(length, seed);
  // The step is the smallest block size used in these tests, and it counts from the start of the
  // junk. Junk that begins on a block border therefore has 0xAA as the first byte of its blocks,
  // for larger block sizes too.
  for (size_t i = 0; i < length; i += 512)
    data[i] = 0xAA;
  return data;
}

// An atom of `type` holding `payload`.
bytes atom(const char *type, const bytes &payload)
{
  // The size field counts its own four bytes and the type's four, so a payload of 100 bytes is
  // stored as 108. `type` must have exactly four characters, or the payload no longer starts at
  // offset 8.
  return joined({be32((uint32_t)payload.size() + 8), text(type), payload});
}

// Encodes one second of test picture and one second of tone. `arguments` stand after both inputs,
// so ffmpeg applies them to the output, and the extension in `name` picks the container unless
// they give -f. An empty result means the command failed.
bytes ffmpeg_file(const std::string &arguments, const std::string &name)
{
  testsupport::TempDir dir;
  const std::string out = dir.file(name);
  const std::string line = "/usr/bin/ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=d=1:s=176x144:r=25 "
                           "-f lavfi -i sine=d=1 " + arguments + " -y " + out + " >/dev/null 2>&1";
  if (testsupport::run(line) != 0)
    return {};
  // The bytes are read while `dir` is still in scope, so the result does not depend on the
  // directory.
  return testsupport::read_file(out);
}

TEST(VideoFormatsTest, ToolMadeFilesFollowedByJunkAreCutExactly)
{
  REQUIRE_TOOL("/usr/bin/ffmpeg");
  struct tool_case {
    const char *arguments;
    const char *output;
    const char *extension;
  };
  const tool_case cases[] = {
      {"-c:v mpeg4 -c:a aac", "t.mp4", "mp4"},
      {"-c:v mpeg4 -c:a aac -movflags +faststart", "f.mp4", "mp4"},
      {"-c:v mpeg4 -c:a pcm_s16le", "t.mov", "mov"},
      {"-c:v h263 -c:a aac -ar 8000 -ac 1", "t.3gp", "mp4"},  // its brands list "isom"
      {"-c:v mpeg4 -c:a mp3", "t.avi", "avi"},
      {"-vn -c:a pcm_s16le", "t.wav", "wav"},
      {"-c:v libtheora -c:a libvorbis", "t.ogv", "ogg"},
      {"-f mpeg -c:v mpeg1video -c:a mp2", "t.mpg", "mpg"},
      {"-f vob -c:v mpeg2video -c:a mp2", "t.vob", "mpg"},
  };
  for (const tool_case &c : cases) {
    const bytes file = ffmpeg_file(c.arguments, c.output);
    // A failed encode ends the whole test here, since an empty file would make the size checks
    // below meaningless.
    ASSERT_FALSE(file.empty()) << c.arguments;
    for (uint32_t block_size : {512u, 4096u}) {
      // With 30000 bytes of junk behind the file, running on to the end of the image gives a wrong
      // size.
      const carve_result carved = carve_file(concat(file, junk(30000)), block_size, video_formats);
      EXPECT_EQ(carved.extension, c.extension) << c.output;
      EXPECT_EQ(carved.size, file.size()) << c.output << " block " << block_size;
    }
  }
}

TEST(VideoFormatsTest, RealWaveFilesAreCutExactly)
{
  // One of the two samples is enough for the test to count; with neither readable it reports a
  // skip, not a pass.
  int found = 0;
  for (const char *path : {"/usr/share/sounds/alsa/Front_Center.wav",
                           "/usr/share/forensics-samples/original-files/audio2/deleted.wav"}) {
    const bytes file = testsupport::read_file(path);
    if (file.empty())
      continue;
    found++;
    const carve_result carved = carve_file(concat(file, junk(9000)), 4096, video_formats);
    EXPECT_EQ(carved.extension, "wav") << path;
    EXPECT_EQ(carved.size, file.size()) << path;
  }
  if (found == 0)
    GTEST_SKIP() << "neither alsa-utils nor forensics-samples-files is installed";
}

TEST(VideoFormatsTest, MovieFamilyIsNamedAfterItsBrandOrDecidingAtom)
{
  struct brand_case {
    const char *name;
    bytes file;
    const char *extension;  // null: refused
  };
  // Reused as the atom after ftyp. It supplies the deciding atom in the row whose brand is
  // unknown.
  const bytes mdat = atom("mdat", bytes(100, 1));
  // The rows sit on both sides of the limits. pnot passes with a size of 20 and is refused with
  // 308, and 0x1000001 is 16 MiB plus one. In "free then moov" the walk steps over 28 bytes to
  // reach the moov that names the file, while free and skip alone leave nothing to decide by.
  const brand_case cases[] = {
      {"isom", joined({atom("ftyp", text("isom\0\0\0\0isomavc1")), mdat}), "mp4"},
      {"mp42", joined({atom("ftyp", text("mp42\0\0\0\0mp42")), mdat}), "mp4"},
      {"M4A", joined({atom("ftyp", text("M4A \0\0\0\0")), mdat}), "mp4"},
      {"qt", joined({atom("ftyp", text("qt  \0\0\0\0qt  ")), mdat}), "mov"},
      {"3gp without isom", joined({atom("ftyp", text("3gp4\0\0\0\0")), mdat}), "3gp"},
      {"3g2", joined({atom("ftyp", text("3g2a\0\0\0\0")), mdat}), "3g2"},
      {"jp2", joined({atom("jP  ", {0x0D, 0x0A, 0x87, 0x0A}), atom("ftyp", text("jp2 \0\0\0\0jp2 "))}), "jp2"},
      {"no known brand: the next atom decides", joined({atom("ftyp", text("abcd\0\0\0\0")), mdat}), "mov"},
      {"free then moov", joined({atom("free", bytes(20, 0)), atom("moov", bytes(50, 0))}), "mov"},
      {"pnot", atom("pnot", bytes(12, 0)), "mov"},
      {"pnot over 256", atom("pnot", bytes(300, 0)), nullptr},
      {"moov over 16 MiB", joined({be32(0x1000001), text("moov")}), nullptr},
      {"atom under 8", joined({be32(7), text("free"), mdat}), nullptr},
      {"only skipped atoms", joined({atom("free", bytes(20, 0)), atom("skip", bytes(20, 0))}), nullptr},
  };
  for (const brand_case &c : cases) {
    const probe_result probed = probe_header(c.file, video_formats);
    // A row with a null extension expects no match, and its extension is then left unchecked.
    EXPECT_EQ(probed.found, c.extension != nullptr) << c.name;
    if (c.extension != nullptr) {
      EXPECT_EQ(probed.extension, c.extension) << c.name;
    }
  }
}

TEST(VideoFormatsTest, MovieEndsAtItsFirstUnknownOrImpossibleAtom)
{
  // The sizes are 20, 8, 3008, 608 and 48, so the movie ends at 3692. That is inside the eighth
  // 512-byte block but still in the first block of 4096. The empty free atom checks that a size of
  // exactly 8 is accepted.
  const bytes head = joined({atom("ftyp", text("isom\0\0\0\0isom")), atom("free", {}), atom("mdat", bytes(3000, 7)),
                             atom("moov", bytes(600, 3)), atom("uuid", bytes(40, 2))});
  struct end_case {
    const char *name;
    bytes after;
  };
  // Each tail breaks the chain right at byte 3692. The unknown atom has a sound size and a known
  // atom after it, so the row fails if the walk steps over types it does not know.
  const end_case cases[] = {
      {"unknown type", joined({atom("abcd", bytes(64, 0)), atom("free", {})})},
      {"zero type", bytes(64, 0)},
      {"size of 1 GiB", joined({be32(0x40000000), text("free")})},
      {"size under 8", joined({be32(4), text("free")})},
  };
  for (const end_case &c : cases) {
    for (uint32_t block_size : {512u, 4096u}) {
      const carve_result carved = carve_file(joined({head, c.after, junk(9000)}), block_size, video_formats);
      EXPECT_EQ(carved.size, head.size()) << c.name << " block " << block_size;
    }
  }
  // A JPEG 2000 file ends before its code stream box, whose type the walk does not know.
  const bytes jp2 = joined({atom("jP  ", {0x0D, 0x0A, 0x87, 0x0A}), atom("ftyp", text("jp2 \0\0\0\0jp2 ")),
                            atom("jp2h", bytes(40, 0))});
  // The three boxes take 12, 20 and 48 bytes, so the expected size is 80 and the 2008 bytes of
  // jp2c stay out.
  const carve_result carved = carve_file(joined({jp2, atom("jp2c", bytes(2000, 9)), junk(5000)}), 512, video_formats);
  EXPECT_EQ(carved.extension, "jp2");
  EXPECT_EQ(carved.size, jp2.size());
  // An atom at the offset where the movie being carved goes on continues it.
  EXPECT_FALSE(probe_header(atom("mdat", bytes(100, 1)), video_formats, 0, &format_mov).found);
}

TEST(VideoFormatsTest, RiffIsNamedAfterItsFormType)
{
  struct form_case {
    const char *form;
    const char *extension;
  };
  // WEBP and ACON show the fallback: a form type without a name of its own comes out as avi.
  const form_case cases[] = {{"AVI ", "avi"}, {"CDDA", "cda"}, {"CDRW", "cdr"}, {"CDR9", "cdr"},
                             {"RMP3", "wav"}, {"WAVE", "wav"}, {"WEBP", "avi"}, {"ACON", "avi"}};
  for (const form_case &c : cases) {
    // The RIFF size leaves out its first 8 bytes: 4 for the form type, 8 for the JUNK header and
    // 1980 of data make 1992, and the file is 2000 bytes long.
    const bytes riff = joined({text("RIFF"), le32(1992), text(c.form), text("JUNK"), le32(1980), junk(1980)});
    const carve_result carved = carve_file(concat(riff, junk(3000)), 512, video_formats);
    EXPECT_EQ(carved.extension, c.extension) << c.form;
    EXPECT_EQ(carved.size, 2000u) << c.form;
  }
  // Nuendo projects give their size big-endian, and count 12 bytes more.
  const bytes nuendo = joined({text("RIFF"), be32(1988), text("NUND"), junk(1988)});
  const carve_result carved = carve_file(concat(nuendo, junk(3000)), 512, video_formats);
  EXPECT_EQ(carved.extension, "cpr");
  EXPECT_EQ(carved.size, 2000u);
}

// A RIFF video whose frames are `picture`, an MPEG pack and `picture` again,
// each frame's data on a 4096-byte boundary of the file (a JUNK chunk fills
// up to it).
bytes framed_video(const bytes &picture)
{
  // A 14-byte MPEG-2 pack header with junk behind it. On a block start it would pass for the
  // beginning of a program stream.
  const bytes pack = joined({{0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF9},
                             junk(3000, 7)});
  // The RIFF size stays zero until the whole file is built. The hdrl list counts its type, the
  // avih header and 56 bytes of data, 68 together.
  bytes avi = joined({text("RIFF"), le32(0), text("AVI "), text("LIST"), le32(4 + 8 + 56), text("hdrl"),
                      text("avih"), le32(56), bytes(56, 0)});
  // Offset of the movi LIST header, 12 + 8 + 68 = 88. Its size field is filled in later at offset
  // 92.
  const size_t movi = avi.size();
  avi = joined({avi, text("LIST"), le32(0), text("movi")});
  // Appends to `avi` through the reference. An odd chunk gets a zero byte behind it that its size
  // field does not count, which keeps the next chunk on an even offset.
  auto chunk = [&avi](const char *id, const bytes &data) {
    avi = joined({avi, text(id), le32((uint32_t)data.size()), data});
    if (data.size() % 2 != 0)
      avi.push_back(0);
  };
  for (const bytes &frame : {picture, pack, picture}) {
    // The 16 bytes are the headers of the JUNK chunk and of the frame. With 100 bytes written,
    // `at` is 4096 and JUNK holds 3980 bytes, so it ends at 4088 and the frame's data begins at
    // 4096. Both sizes are even, so JUNK needs no pad byte that would shift the frame.
    const size_t at = (avi.size() + 16 + 4095) / 4096 * 4096;
    chunk("JUNK", bytes(at - avi.size() - 16, 0));
    chunk("00dc", frame);
  }
  // An odd last frame makes the file end in a pad byte, which the movi and RIFF sizes include.
  chunk("00dc", junk(1001, 8));
  // Both sizes can be taken only after the last chunk, and both leave out the id and size field in
  // front of them, 8 bytes.
  const bytes movi_size = le32((uint32_t)(avi.size() - movi - 8));
  const bytes riff_size = le32((uint32_t)(avi.size() - 8));
  std::copy(movi_size.begin(), movi_size.end(), avi.begin() + movi + 4);
  std::copy(riff_size.begin(), riff_size.end(), avi.begin() + 4);
  return avi;
}

// The sizes of the files carved from `image` by start offset (0: rejected).
std::map<uint64_t, uint64_t> carved_sizes(const bytes &image, uint32_t block_size, const format_set &formats)
{
  std::map<uint64_t, uint64_t> sizes;
  // Entries are keyed by start offset, so a later result for the same start replaces an earlier
  // one.
  for (const carved_file &f : carve_all(image, block_size, formats))
    sizes[f.start] = f.size;
  return sizes;
}

// The frames of a video lie inside the size its RIFF header gives: one that
// is a JPEG picture, or whose bytes hold an MPEG pack start, may start on a
// block of the disk and starts no file there, else the video is cut short
// and lost to its size check.
TEST(VideoFormatsTest, FramesInsideTheRiffSizeStartNoFile)
{
  REQUIRE_TOOL("/usr/bin/cjpeg");
  const bytes avi = framed_video(cjpeg("", 160, 120));
  // 65536 is a multiple of both block sizes. The video starts on a block, and so does the data of
  // its three aligned frames.
  const bytes image = joined({junk(65536, 9), avi, junk(20000, 10)});
  for (uint32_t block_size : {512u, 4096u}) {
    // The picture and pack formats are enabled on purpose; without them the frames could not be
    // mistaken for files.
    std::map<uint64_t, uint64_t> sizes = carved_sizes(image, block_size, {&format_riff, &format_jpg, &format_mpg});
    // Indexing the map adds a zero for a missing start, so a video that was not found fails here
    // like a rejected one.
    EXPECT_EQ(sizes[65536], avi.size()) << "block " << block_size;
    // The video is taken out so that the loop sees the remaining starts. These may have been
    // tried, but must have ended with size 0.
    sizes.erase(65536);
    for (const auto &other : sizes)
      EXPECT_EQ(other.second, 0u) << "a file carved out at " << other.first << ", block " << block_size;
  }
  // The size map carries no extension, so the name is checked by a carve of its own.
  EXPECT_EQ(carve_file(concat(avi, junk(3000)), 512, {&format_riff}).extension, "avi");
}

// A deleted video whose clusters another file took: its chunks no longer
// lead through to its size, so it is rejected, and the file inside it is
// found where the walk had passed it by.
TEST(VideoFormatsTest, AVideoWhoseTailAnotherFileTookGivesItBack)
{
  REQUIRE_TOOL("/usr/bin/cjpeg");
  bytes avi = framed_video(cjpeg("", 160, 120));
  const bytes photo = cjpeg("-quality 90", 96, 64);
  // The photo must fit behind offset 8192. Otherwise the copy would write past the vector and the
  // unsigned length of `rest` would wrap.
  ASSERT_LT(8192 + photo.size(), avi.size());
  // 8192 lies on a block for both sizes. The RIFF header and the first frame's chunk header, both
  // before it, stay intact, so the video still looks valid at its start.
  std::copy(photo.begin(), photo.end(), avi.begin() + 8192);
  const bytes rest = junk(avi.size() - 8192 - photo.size(), 11);
  // Everything behind the photo is overwritten too, so no old chunk header is left there to pick
  // the chain up again.
  std::copy(rest.begin(), rest.end(), avi.begin() + 8192 + photo.size());
  const bytes image = joined({junk(65536, 9), avi, junk(20000, 10)});
  for (uint32_t block_size : {512u, 4096u}) {
    std::map<uint64_t, uint64_t> sizes = carved_sizes(image, block_size, {&format_riff, &format_jpg, &format_mpg});
    EXPECT_EQ(sizes[65536], 0u) << "block " << block_size;
    // The photo is expected at 73728 with its exact size, although it lies inside the range the
    // RIFF header claims.
    EXPECT_EQ(sizes[65536 + 8192], photo.size()) << "block " << block_size;
  }
}

TEST(VideoFormatsTest, ProgramStreamEndsAfterItsEndCodes)
{
  // A video elementary stream: its sequence header, then anything.
  const bytes sequence = {0x00, 0x00, 0x01, 0xB3, 0x0B, 0x00, 0x90, 0x13, 0xFF, 0xFF, 0xE0, 0x18};
  // A sequence end code followed by the program end code, 8 bytes that both belong to the file.
  const bytes end = {0x00, 0x00, 0x01, 0xB7, 0x00, 0x00, 0x01, 0xB9};
  // The end codes at every place around the border of the second and third
  // blocks, straddling it too.
  for (uint32_t at = 1024 - 10; at <= 1024 + 2; at++) {
    // `at` runs from 1014 to 1026. At 1014 the codes end at 1022, short of the border at 1024; at
    // 1016 they end right on it; from 1017 to 1023 they straddle it; from 1024 they lie behind it.
    // For 1020 the expected size is 1028.
    bytes stream = concat(sequence, junk(at - sequence.size(), at));
    stream = concat(stream, end);
    const carve_result carved = carve_file(concat(stream, junk(5000)), 512, video_formats);
    EXPECT_EQ(carved.extension, "mpg");
    EXPECT_EQ(carved.size, stream.size()) << at;
  }
  // Padding then the program end code opening a block.
  const bytes padded = joined({sequence, junk(1020 - sequence.size()), {0xFF, 0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x01, 0xB9}});
  // The four 0xFF bytes fill 1020 to 1023, the end code takes 1024 to 1027, and the expected size
  // is 1028.
  EXPECT_EQ(carve_file(concat(padded, junk(5000)), 512, video_formats).size, padded.size());
  // Without end codes an elementary stream runs to the next header.
  const bytes open = concat(sequence, junk(4096 - sequence.size()));
  // The movie format has to be in the set, because the mdat atom at 4096 ends the stream only when
  // it is recognised as a header.
  EXPECT_EQ(carve_file(joined({open, atom("mdat", bytes(600, 0))}), 512, {&format_mpg, &format_mov}).size, 4096u);

  struct start_case {
    const char *name;
    bytes header;
    bool valid;
  };
  // The sequence rows pack width and height as 12 bits each: 0B 00 90 is 0x0B0 by 0x090, or 176 by
  // 144. 00 09 90 clears the width alone and 0B 00 00 the height alone. Turning 0x13 into 0x03
  // clears the aspect in the high four bits and keeps the frame rate.
  const start_case starts[] = {
      {"MPEG-1 pack", {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1}, true},
      {"MPEG-2 pack", {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4}, true},
      {"bad pack", {0, 0, 1, 0xBA, 0x00, 0, 4, 0, 4}, false},
      {"system header", {0, 0, 1, 0xBB, 0, 0x0C, 0x80, 0, 0x01}, true},
      {"system header without markers", {0, 0, 1, 0xBB, 0, 0x0C, 0x00, 0, 0x01}, false},
      {"sequence 176x144 25 fps", {0, 0, 1, 0xB3, 0x0B, 0x00, 0x90, 0x13, 0}, true},
      {"sequence of zero width", {0, 0, 1, 0xB3, 0x00, 0x09, 0x90, 0x13, 0}, false},
      {"sequence of zero height", {0, 0, 1, 0xB3, 0x0B, 0x00, 0x00, 0x13, 0}, false},
      {"sequence with a reserved aspect", {0, 0, 1, 0xB3, 0x0B, 0x00, 0x90, 0x03, 0}, false},
      {"extension", {0, 0, 1, 0xB5, 0x84, 0, 0, 0, 0}, true},
      {"picture", {0, 0, 1, 0x00, 0x84, 0, 0, 0, 0}, false},
  };
  for (const start_case &c : starts) {
    EXPECT_EQ(probe_header(c.header, video_formats).found, c.valid) << c.name;
    // With a program stream already being carved, even the valid headers start no new file, since
    // such codes recur inside a stream.
    EXPECT_FALSE(probe_header(c.header, video_formats, 0, &format_mpg).found) << c.name;
  }
}

// Packs of an MPEG-2 program stream, each with one packet of `payload` bytes.
bytes program_stream(unsigned int packs, uint16_t payload, bool end_code)
{
  bytes stream;
  for (unsigned int i = 0; i < packs; i++) {
    const bytes pack = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF9};
    const bytes stuffing(1, 0xFF);  // the 0xF9 above: one stuffing byte
    // The 16-bit length counts the bytes after itself, so `payload` can reach 65535. A pack takes
    // 14 + 1 + 6 + payload bytes, for example 721 with a payload of 700.
    const bytes packet = joined({{0x00, 0x00, 0x01, 0xE0, (uint8_t)(payload >> 8), (uint8_t)payload},
                                 junk(payload, 300 + i)});
    stream = joined({stream, pack, stuffing, packet});
  }
  if (end_code)
    stream = joined({stream, {0x00, 0x00, 0x01, 0xB9}});
  return stream;
}

TEST(VideoFormatsTest, ProgramStreamEndsAfterItsLastPacket)
{
  struct walk_case {
    const char *name;
    bytes stream;
    bytes after;
  };
  // The streams are 21634, 60630 and 455147 bytes long. The first includes the 4-byte end code;
  // the others must be measured by following packet lengths until no further pack or packet
  // follows.
  const walk_case cases[] = {
      {"program end code", program_stream(30, 700, true), junk(5000)},
      {"no end code, junk after", program_stream(30, 2000, false), junk(5000)},
      {"no end code, slack of zeros after", program_stream(7, 65000, false), bytes(5000, 0)},
  };
  for (const walk_case &c : cases) {
    for (uint32_t block_size : {512u, 4096u}) {
      const carve_result carved = carve_file(concat(c.stream, c.after), block_size, video_formats);
      EXPECT_EQ(carved.extension, "mpg") << c.name;
      EXPECT_EQ(carved.size, c.stream.size()) << c.name << " block " << block_size;
    }
  }
}

// Packets of a Blu-ray stream: time stamp and 'G'; the first holds "HDMV"
// at 215 and 232.
bytes m2ts_stream(unsigned int packets)
{
  bytes stream;
  for (unsigned int i = 0; i < packets; i++) {
    // Four zero bytes of time stamp, 'G' and 187 bytes of junk make 192 bytes.
    bytes packet = joined({{0, 0, 0, 0, 'G'}, junk(187, i + 100)});
    stream = concat(stream, packet);
  }
  const bytes hdmv = text("HDMV");
  // These offsets count from the start of the stream and fall 23 and 40 bytes into the second
  // packet, so a stream needs at least two packets for the copies to stay inside it.
  std::copy(hdmv.begin(), hdmv.end(), stream.begin() + 215);
  std::copy(hdmv.begin(), hdmv.end(), stream.begin() + 232);
  return stream;
}

// Packets of 188 bytes without a time stamp, so 'G' comes first. The mark at 395 lies 19 bytes
// into the third packet, which makes three packets the minimum.
bytes m2t_stream(unsigned int packets)
{
  bytes stream;
  for (unsigned int i = 0; i < packets; i++)
    stream = concat(stream, joined({{'G'}, junk(187, i + 200)}));
  const bytes tshv = text("TSHV");
  std::copy(tshv.begin(), tshv.end(), stream.begin() + 395);
  return stream;
}

TEST(VideoFormatsTest, TransportStreamsEndAtTheirLastWholePacket)
{
  // Forty packets give 7680 and 7520 bytes. The first length is a whole number of 512-byte blocks
  // and the second is not, so the end is tested on a block border and inside a block.
  for (uint32_t block_size : {512u, 4096u}) {
    const bytes m2ts = m2ts_stream(40);
    const carve_result carved = carve_file(concat(m2ts, junk(5000)), block_size, video_formats);
    EXPECT_EQ(carved.extension, "m2ts");
    EXPECT_EQ(carved.size, m2ts.size()) << block_size;
    const bytes m2t = m2t_stream(40);
    const carve_result carved_t = carve_file(concat(m2t, junk(5000)), block_size, video_formats);
    EXPECT_EQ(carved_t.extension, "m2t");
    EXPECT_EQ(carved_t.size, m2t.size()) << block_size;
  }
  // A Blu-ray header inside the stream being carved starts no file.
  EXPECT_FALSE(probe_header(m2ts_stream(3), video_formats, 0, &format_m2ts).found);
  bytes broken = m2ts_stream(3);
  // Byte 196 is 192 + 4, the 'G' of the second packet. The first packet and the HDMV marks stay
  // intact, so this one byte decides.
  broken[196] = 'H';
  EXPECT_FALSE(probe_header(broken, video_formats).found);
}

TEST(VideoFormatsTest, MemberHeadersAndSizes)
{
  struct member_case {
    const char *name;
    bytes header;
    const char *extension;  // null: refused
  };
  // The flash rows change one property at a time from the accepted one. zlib requires its first
  // two bytes, read as a big-endian number, to be a multiple of 31: 0x789C is 30876, or 31 times
  // 996, and 0x789D is one more. In the FLV rows flags 1 and 5 pass and 4, audio alone, does not.
  const member_case cases[] = {
      {"asf", {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11}, "asf"},
      {"flv with video", joined({text("FLV"), {1, 1}}), "flv"},
      {"flv with audio and video", joined({text("FLV"), {1, 5}}), "flv"},
      {"flv with audio only", joined({text("FLV"), {1, 4}}), nullptr},
      {"compressed flash", joined({text("CWS\x0A"), le32(5000), {0x78, 0x9C}}), "swc"},
      {"compressed flash of version 200", joined({text("CWS\xC8"), le32(5000), {0x78, 0x9C}}), nullptr},
      {"compressed flash of version 5", joined({text("CWS\x05"), le32(5000), {0x78, 0x9C}}), nullptr},
      {"compressed flash of length 3", joined({text("CWS\x0A"), le32(3), {0x78, 0x9C}}), nullptr},
      {"compressed flash without a zlib header", joined({text("CWS\x0A"), le32(5000), {0x78, 0x9D}}), nullptr},
      {"plain flash of version 0", joined({text("FWS"), {0}, le32(5000)}), nullptr},
      {"dv", {0x1F, 0x07, 0x00, 0x3F, 0x00, 'x', 'x', 'x'}, "dv"},
      {"dv without its marks", {0x1F, 0x07, 0x00, 0x3F, 0x00, 'x', 'y', 'x'}, nullptr},
      {"mxf", {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02}, "mxf"},
      {"ifo manager", text("DVDVIDEO-VMG"), "ifo"},
      {"ifo title set", text("DVDVIDEO-VTS"), "ifo"},
      {"fcp", {0xA2, 0x4B, 0x65, 0x79, 0x47}, "fcp"},
      {"wnk", joined({text("RPKWI"), {2}}), "wnk"},
      {"mkv without its doc type at 8", joined({{0x1A, 0x45, 0xDF, 0xA3}, bytes(4, 0), text("webm")}), nullptr},
  };
  for (const member_case &c : cases) {
    const probe_result probed = probe_header(c.header, video_formats);
    EXPECT_EQ(probed.found, c.extension != nullptr) << c.name;
    if (c.extension != nullptr) {
      EXPECT_EQ(probed.extension, c.extension) << c.name;
    }
  }
  // Index 10 is the "dv" row, so rows added or removed above it must be matched here.
  EXPECT_FALSE(probe_header(cases[10].header, video_formats, 0, &format_dv).found);

  struct size_case {
    const char *name;
    bytes file;
    const char *extension;
  };
  // The EBML header (its document type and versions), then the segment's
  // ID and the first four bytes of its eight-byte size.
  const bytes matroska = joined({{0x1A, 0x45, 0xDF, 0xA3, 0x93, 0x42, 0x82, 0x88}, text("matroska"),
                                 {0x42, 0x87, 0x81, 0x01, 0x42, 0x85, 0x81, 0x01, 0x18, 0x53, 0x80, 0x67, 1, 0, 0, 0}});
  // In the mkv row the EBML header takes 5 + 19 bytes and the segment's ID and size 12, so 36 +
  // 1964 gives 2000. The swf and veg sizes count the whole file: 8 + 1492 is 1500 and 20 + 1780 is
  // 1800.
  const size_case sizes[] = {
      {"mkv", joined({matroska, be32(1964), junk(1964)}), "mkv"},
      {"swf", joined({text("FWS"), {9}, le32(1500), junk(1492)}), "swf"},
      {"veg", joined({text("riff"), bytes(12, 0x2E), le32(1800), junk(1780)}), "veg"},
  };
  for (const size_case &c : sizes) {
    const carve_result carved = carve_file(concat(c.file, junk(3000)), 512, video_formats);
    EXPECT_EQ(carved.extension, c.extension) << c.name;
    EXPECT_EQ(carved.size, c.file.size()) << c.name;
  }
}

TEST(VideoFormatsTest, RandomAndTruncatedInputIsHandledSafely)
{
  // Several sizes sit near the top of 32 bits, where adding a header length would wrap: 0xFFFFFFFF
  // + 8 becomes 7 in 32-bit arithmetic. The last row gives the segment a size of all ones, the
  // EBML form for an unknown size.
  const bytes headers[] = {
      joined({atom("ftyp", text("isom")), be32(0xFFFFFFF0), text("mdat")}),
      joined({be32(0xFFFFFFFF), text("moov")}),
      joined({be32(12), text("wide"), bytes(4, 0), be32(0x3FFFFFFF), text("mdat")}),
      joined({text("RIFF"), le32(0xFFFFFFFF), text("AVI ")}),
      joined({text("RIFF"), be32(0xFFFFFFFF), text("NUND")}),
      {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01},
      m2ts_stream(3),
      m2t_stream(3),
      joined({{0x1A, 0x45, 0xDF, 0xA3}, bytes(4, 0), text("matroska"), bytes(16, 0), be32(0xFFFFFFFF)}),
      joined({{0x1A, 0x45, 0xDF, 0xA3, 0x93, 0x42, 0x82, 0x88}, text("matroska"), {0x42, 0x87, 0x88, 0xFF},
              {0x18, 0x53, 0x80, 0x67, 0x01}, bytes(7, 0xFF)}),
  };
  // Goes up with each image, so the images get different seeds but the same ones on every run.
  uint32_t seed = 1;
  for (const bytes &header : headers) {
    for (uint32_t block_size : {512u, 1024u, 4096u}) {
      // Cuts in the middle of the header, right behind it and 300 bytes later. The image is built
      // longer than the largest cut, so resize only shortens it.
      for (size_t cut : {header.size() / 2, header.size(), header.size() + 300}) {
        bytes image = concat(header, random_bytes(20000, seed++));
        image.resize(cut);
        expect_carved_inside(image, block_size, video_formats);
      }
      // The uncut image lets a walk go on into 40000 random bytes. No extension or size is
      // expected of it.
      expect_carved_inside(concat(header, random_bytes(40000, seed++)), block_size, video_formats);
    }
  }
}

}  // namespace
