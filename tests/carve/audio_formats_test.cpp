/*
 * Checks that the carver recognises audio files in a raw byte image and cuts them at their exact
 * length. Inputs are built in memory from three sources: files encoded by installed tools, sample
 * files on the disk, and headers, tags and frames put together by hand. Junk usually follows the
 * file, so that a missed end shows up as a wrong size. Tests on carve_file and carve_all look at
 * where files end, those on probe_header at whether some bytes may start a file and what the
 * header alone tells. Where tools or samples are absent, the tests that need them skip, wholly or
 * for the rows concerned.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "carve/catalogue.h"
#include "tests/carve/harness.h"
#include "tests/carve/jpeg_fixture.h"
#include "tests/support/test_support.h"

using namespace carvetest;
using testsupport::random_bytes;

namespace {

const format_set audio_formats = {&format_mp3, &format_ogg, &format_wv,  &format_flac, &format_ape, &format_amr,
                                  &format_au,  &format_aif, &format_ra,  &format_rm,   &format_dss, &format_ds2,
                                  &format_mkv};

typedef std::vector<uint8_t> bytes;

// The terminating zero is not part of the result. A literal passed here also ends at its first
// zero byte, so binary fields are written as brace lists beside the text.
bytes text(const std::string &s)
{
  return bytes(s.begin(), s.end());
}

// Bytes that hold no header of these formats at a block start.
bytes junk(size_t length, uint32_t seed = 7)
{
  bytes data = random_bytes(length, seed);
  // The marks are counted from the start of the junk. They fall on block starts of the image when
  // the junk itself begins at a multiple of 512, as the 8192 bytes in front of the song in the
  // cover picture test do.
  for (size_t i = 0; i < length; i += 512)
    data[i] = 0xAA;
  return data;
}

bytes joined(std::initializer_list<bytes> parts)
{
  // Brace lists among the parts become byte vectors too: {0, 3} is two bytes, whereas bytes(3, 0)
  // is three zeros.
  bytes all;
  for (const bytes &part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A tone made by sox, then the command run on it; its output file.
bytes tool_file(const std::string &command, const std::string &output)
{
  testsupport::TempDir dir;
  const std::string wav = dir.file("tone.wav");
  // Two seconds of stereo at 44.1 kHz, one sine per channel. A failure here or in the command
  // gives an empty result, which callers must check before they carve.
  if (testsupport::run("/usr/bin/sox -q -n -r 44100 -c 2 -b 16 " + wav + " synth 2 sine 440 sine 660 2>/dev/null") != 0)
    return {};
  // One pass over the command: a temporary folder's name may itself hold
  // "IN" or "OUT", which a search-and-replace would keep finding.
  std::string line;
  for (size_t i = 0; i < command.size();) {
    // The placeholders match anywhere in the command, even inside a word, so a title or option in
    // a command must not contain them in capitals.
    if (command.compare(i, 2, "IN") == 0) {
      line += wav;
      i += 2;
    } else if (command.compare(i, 3, "OUT") == 0) {
      line += dir.file(output);
      i += 3;
    } else {
      line += command[i++];
    }
  }
  if (testsupport::run(line + " >/dev/null 2>&1") != 0)
    return {};
  return testsupport::read_file(dir.file(output));
}

// Repeated MPEG audio frames whose header is these four bytes, data 0x55.
bytes mpeg_frames(std::initializer_list<uint8_t> header, unsigned int length, unsigned int count)
{
  // The whole buffer is filled first and the header then written over the start of each frame, so
  // the length must be at least the header's four bytes. The filler 0x55 has no 0xFF in it and
  // cannot look like a frame sync.
  bytes all((size_t)length * count, 0x55);
  for (unsigned int i = 0; i < count; i++)
    std::copy(header.begin(), header.end(), all.begin() + (long)i * length);
  return all;
}

// MPEG-1 layer III, 128 kbit/s, 44.1 kHz, no padding: 417 bytes a frame.
bytes mp3_frames(unsigned int count)
{
  // 144 * 128000 / 44100 is 417.96, and the fraction is dropped.
  return mpeg_frames({0xFF, 0xFB, 0x90, 0x00}, 417, count);
}

class AudioFormatsTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Header dates without a zone are compared with fixed UTC seconds further down, so the result
    // must not depend on the machine's zone. tzset makes the C library take up the new value.
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_F(AudioFormatsTest, ToolMadeFilesFollowedByJunkAreCutExactly)
{
  REQUIRE_TOOL("/usr/bin/sox");
  struct tool_case {
    const char *tool;
    const char *command;
    const char *output;
    const char *extension;
  };
  // The rows differ in what surrounds the audio: a tag in front, a tag behind, both or neither.
  // The lame rows at 22.05 and 8 kHz give MPEG-2 and MPEG-2.5 frames, and the second wavpack row
  // adds a tag after the last block, which must count towards the size.
  const tool_case cases[] = {
      {"/usr/bin/lame", "/usr/bin/lame --quiet -b 128 --tt Title --ta Artist --add-id3v2 IN OUT", "t.mp3", "mp3"},
      {"/usr/bin/lame", "/usr/bin/lame --quiet -t --id3v1-only --tt Title IN OUT", "t.mp3", "mp3"},
      {"/usr/bin/lame", "/usr/bin/lame --quiet -m m -b 32 --resample 22.05 -t IN OUT", "t.mp3", "mp3"},
      {"/usr/bin/lame", "/usr/bin/lame --quiet -m m -b 8 --resample 8 --id3v2-only --tt Title IN OUT", "t.mp3", "mp3"},
      {"/usr/bin/oggenc", "/usr/bin/oggenc -Q -q 1 -o OUT IN", "t.ogg", "ogg"},
      {"/usr/bin/sox", "/usr/bin/sox IN OUT", "t.aiff", "aif"},
      {"/usr/bin/sox", "/usr/bin/sox IN -e u-law OUT", "t.aifc", "aif"},
      {"/usr/bin/wavpack", "/usr/bin/wavpack -q IN -o OUT", "t.wv", "wv"},
      {"/usr/bin/wavpack", "/usr/bin/wavpack -q -w Artist=Someone -w Title=Tone IN -o OUT", "t.wv", "wv"},
  };
  std::string skipped;
  for (const tool_case &c : cases) {
    // A missing encoder drops only its own rows. The others still run, and the skip is reported
    // after the loop, where failures already recorded still make the test fail.
    if (!testsupport::have_tool(c.tool)) {
      skipped += std::string(" ") + c.tool;
      continue;
    }
    const bytes file = tool_file(c.command, c.output);
    ASSERT_FALSE(file.empty()) << c.command;
    for (uint32_t block_size : {512u, 4096u}) {
      // The junk is there so that the end has to be found from the format: a carver that ran on to
      // the end of the image would report 70000 bytes too many.
      const carve_result carved = carve_file(concat(file, junk(70000)), block_size, audio_formats);
      EXPECT_EQ(carved.extension, c.extension) << c.command;
      EXPECT_EQ(carved.size, file.size()) << c.command << " block " << block_size;
    }
  }
  if (!skipped.empty())
    GTEST_SKIP() << "rows skipped, fixture tools not installed:" << skipped;
}

TEST_F(AudioFormatsTest, RealSoundThemeFilesAreCutExactly)
{
  const char *files[] = {"/usr/share/sounds/freedesktop/stereo/bell.oga",
                         "/usr/share/sounds/freedesktop/stereo/complete.oga",
                         "/usr/share/forensics-samples/original-files/audio1/debian.ogg",
                         "/usr/share/forensics-samples/original-files/audio1/debian.mp3",
                         "/usr/share/forensics-samples/original-files/audio2/deleted.mp3"};
  int found = 0;
  for (const char *path : files) {
    const bytes file = testsupport::read_file(path);
    // An empty read is taken as a sample that is not installed. One present file is enough for the
    // test to count as run.
    if (file.empty())
      continue;
    found++;
    for (uint32_t block_size : {512u, 4096u}) {
      const carve_result carved = carve_file(concat(file, junk(20000)), block_size, audio_formats);
      EXPECT_EQ(carved.size, file.size()) << path << " block " << block_size;
    }
  }
  if (found == 0)
    GTEST_SKIP() << "neither sound-theme-freedesktop nor forensics-samples-files is installed";
}

TEST_F(AudioFormatsTest, MpegFrameLengthsFollowVersionLayerAndRate)
{
  struct frame_case {
    // The lists point to arrays that live as long as the local table below. Copying such a row to
    // somewhere that outlives the table would leave them dangling.
    std::initializer_list<uint8_t> header;
    unsigned int length;  // 0: not a valid frame
  };
  // Layer III frames take 144 * bitrate / rate bytes in MPEG-1 and 72 * bitrate / rate in MPEG-2
  // and 2.5, rounded down, plus one if padded. So 72 * 64000 / 22050 gives 208, and 144 * 128000 /
  // 48000 gives 384.
  const frame_case cases[] = {
      {{0xFF, 0xFB, 0x90, 0x00}, 417},  // MPEG-1 III 128k 44.1k
      {{0xFF, 0xFB, 0x92, 0x00}, 418},  // the same, padded
      {{0xFF, 0xF3, 0x80, 0x00}, 208},  // MPEG-2 III 64k 22.05k
      {{0xFF, 0xE3, 0x18, 0x00}, 72},   // MPEG-2.5 III 8k 8k
      {{0xFF, 0xFA, 0x94, 0x00}, 384},  // MPEG-1 III 128k 48k, with CRC
      {{0xFF, 0xFB, 0x00, 0x00}, 0},    // free format
      {{0xFF, 0xFB, 0xF0, 0x00}, 0},    // bitrate index 15
      {{0xFF, 0xFB, 0x9C, 0x00}, 0},    // sampling-rate index 3
      {{0xFF, 0xEB, 0x90, 0x00}, 0},    // reserved version
      {{0xFF, 0xFD, 0x90, 0x00}, 0},    // layer II does not start a file
  };
  for (const frame_case &c : cases) {
    // Refused headers are still repeated every 417 bytes, so that a regular spacing is present and
    // only the header's own bits can be the reason for refusal.
    const unsigned int length = c.length != 0 ? c.length : 417;
    // This makes more than 4000 bytes whatever the length, well past the 2048 that must be filled
    // with frames: 11 frames of 417 are 4587 bytes, 57 of 72 are 4104.
    const unsigned int count = 2 + 4000 / length;
    const carve_result carved = carve_file(concat(mpeg_frames(c.header, length, count), junk(9000)), 512, audio_formats);
    if (c.length == 0) {
      EXPECT_FALSE(carved.found) << std::hex << (int)*(c.header.begin() + 1) << " " << (int)*(c.header.begin() + 2);
    } else {
      EXPECT_EQ(carved.extension, "mp3");
      EXPECT_EQ(carved.size, (uint64_t)length * count) << length;
    }
  }
  // One frame followed by garbage is no MP3 file; the frames must fill the
  // first 2048 bytes.
  EXPECT_FALSE(probe_header(concat(mp3_frames(1), junk(4000)), audio_formats).found);
  // Four frames end at 1668, short of 2048; five end at 2085 and pass.
  EXPECT_FALSE(probe_header(concat(mp3_frames(4), junk(4000)), audio_formats).found);
  EXPECT_TRUE(probe_header(concat(mp3_frames(5), junk(4000)), audio_formats).found);
}

TEST_F(AudioFormatsTest, FrameSyncInsideAnMp3OrMatroskaFileStartsNoFile)
{
  const bytes frames = mp3_frames(8);
  // The last argument is the format being carved at that moment. The same frames give opposite
  // answers depending on it: they are taken as more data of an MP3 or Matroska file, but end an
  // Ogg file.
  EXPECT_FALSE(probe_header(frames, audio_formats, 0, &format_mp3).found);
  EXPECT_FALSE(probe_header(frames, audio_formats, 0, &format_mkv).found);
  EXPECT_TRUE(probe_header(frames, audio_formats, 0, &format_ogg).found);
  // An ID3v2 tag does start a new file.
  bytes tagged = joined({text("ID3"), {3, 0, 0, 0, 0, 0, 0x10}, bytes(0x10, 0), frames});
  // The size byte 0x10 matches the 16 zero bytes after the ten-byte tag header, so the frames
  // begin exactly where the tag says it ends.
  EXPECT_TRUE(probe_header(tagged, audio_formats, 0, &format_mp3).found);
}

TEST_F(AudioFormatsTest, Id3v2TagSizesPaddingAndTrailingTags)
{
  const bytes frames = mp3_frames(6);  // 2502 bytes
  // The tag is a 32-byte header followed by the 48 bytes its little-endian size field (0x30)
  // announces. The field leaves the header out, so the tag adds 80 bytes to the file.
  bytes ape = joined({text("APETAGEX"), {0xD0, 0x07, 0, 0}, {0x30, 0, 0, 0}, bytes(16, 0), bytes(48, 'a')});
  bytes id3v1 = joined({text("TAG"), bytes(125, 'b')});
  struct tag_case {
    const char *name;
    bytes file;
  };
  // Tag sizes hold seven bits per byte, so {0, 0, 1, 0} means 128, not 256. The padding row fills
  // those 128 bytes with 30 of text and 98 zeros, then adds 700 zeros the size does not cover,
  // which must still belong to the file. The flag 0x10 announces a footer only in version 2.4; in
  // the 2.3 row the frames follow straight after 30 bytes.
  const tag_case cases[] = {
      // v2.4 with the footer flag: 10 + 20 + 10 footer ("3DI") bytes.
      {"v2.4 footer", joined({text("ID3"), {4, 0, 0x10, 0, 0, 0, 20}, bytes(20, 'x'), text("3DI"), {4, 0, 0x10, 0, 0, 0, 20}, frames})},
      {"v2.3 no footer", joined({text("ID3"), {3, 0, 0x10, 0, 0, 0, 20}, bytes(20, 'x'), frames})},
      {"v2.3 padding", joined({text("ID3"), {3, 0, 0, 0, 0, 1, 0}, bytes(30, 'x'), bytes(98, 0), bytes(700, 0), frames})},
      {"size of 0x80 bytes", joined({text("ID3"), {3, 0, 0, 0, 0, 1, 0}, bytes(128, 'x'), frames})},
      {"ape and id3v1", joined({frames, ape, id3v1})},
      {"id3v1 alone", joined({frames, id3v1})},
  };
  for (const tag_case &c : cases) {
    for (uint32_t block_size : {512u, 4096u}) {
      const carve_result carved = carve_file(concat(c.file, junk(12000)), block_size, audio_formats);
      EXPECT_EQ(carved.extension, "mp3") << c.name;
      EXPECT_EQ(carved.size, c.file.size()) << c.name << " block " << block_size;
    }
  }
  // Seven-bit size bytes: a set top bit is no tag.
  EXPECT_FALSE(probe_header(joined({text("ID3"), {3, 0, 0, 0, 0, 0x80, 0}, frames}), {&format_mp3}).found);
  // Major version 5 is refused, while 3 and 4 are accepted in the rows above.
  EXPECT_FALSE(probe_header(joined({text("ID3"), {5, 0, 0, 0, 0, 0, 0}, frames}), {&format_mp3}).found);
}

// A cover picture in the ID3v2 tag may start on a block of the disk: it is
// the tag's data and starts no file, else the song is cut short and lost.
TEST_F(AudioFormatsTest, CoverPictureInsideTheTagStartsNoFile)
{
  REQUIRE_TOOL("/usr/bin/cjpeg");
  const bytes picture = cjpeg("", 64, 48);
  // The frame's description is as long as puts the picture 4096 bytes in.
  const bytes apic_head = joined({{0}, text("image/jpeg"), {0, 3}, bytes(4096 - 10 - 10 - 13 - 1, 'c'), {0}});
  const bytes apic = joined({apic_head, picture});
  const uint32_t frame_size = (uint32_t)apic.size();
  // The tag size counts the ten-byte APIC frame header but not the tag's own ten bytes.
  const uint32_t tag_size = 10 + frame_size;
  // The two sizes are coded differently: the tag size is spread over four bytes of seven bits, the
  // version 2.3 frame size is a plain big-endian 32-bit number. Mixing them up would move the end
  // of the tag away from the first MPEG frame.
  const bytes song = joined({text("ID3"),
                             {3, 0, 0, (uint8_t)(tag_size >> 21 & 0x7F), (uint8_t)(tag_size >> 14 & 0x7F),
                              (uint8_t)(tag_size >> 7 & 0x7F), (uint8_t)(tag_size & 0x7F)},
                             text("APIC"),
                             {(uint8_t)(frame_size >> 24), (uint8_t)(frame_size >> 16), (uint8_t)(frame_size >> 8),
                              (uint8_t)frame_size, 0, 0},
                             apic, mp3_frames(20)});
  // The picture starts after 10 + 10 header bytes, 13 bytes of fields, 4062 of description and its
  // closing zero, which is 4096. This guards that sum, since a picture off a block start would
  // test nothing.
  ASSERT_EQ(song[4096], 0xFF);
  // 8192 bytes in front put the song on a block start for both block sizes, and the picture at
  // 12288, which is a multiple of both as well.
  const bytes image = joined({junk(8192), song, junk(12000)});
  for (uint32_t block_size : {512u, 4096u}) {
    // Stays zero if no file is found at 8192, so a lost song fails the comparison after the loop.
    // Entries elsewhere are tolerated only with size zero.
    uint64_t song_size = 0;
    for (const carved_file &f : carve_all(image, block_size, {&format_mp3, &format_jpg})) {
      if (f.start == 8192)
        song_size = f.size;
      else
        EXPECT_EQ(f.size, 0u) << f.extension << " carved out at " << f.start << ", block " << block_size;
    }
    EXPECT_EQ(song_size, song.size()) << "block " << block_size;
  }
}

TEST_F(AudioFormatsTest, Lyrics3TagIsKeptWhenItsEndIsNearAndTheBufferHoldsIt)
{
  const bytes frames = mp3_frames(5);  // 2085 bytes
  // The six digits give the length from LYRICSBEGIN up to the digits themselves: 11 + 300 = 311.
  // The whole tag is 326 bytes.
  const bytes near = joined({text("LYRICSBEGIN"), bytes(300, 'l'), text("000311LYRICS200")});
  // The end mark stands 5211 bytes into the tag, beyond the 5100 that are read.
  const bytes far = joined({text("LYRICSBEGIN"), bytes(5200, 'l'), text("LYRICSEND")});
  const bytes id3v1 = joined({text("TAG"), bytes(125, 'b')});
  // Blocks of 4096 hold the 5100 bytes a Lyrics3 tag is read with; blocks of
  // 512 never do, and the file ends before the tag.
  struct lyrics_case {
    const char *name;
    bytes file;
    uint32_t block_size;
    uint64_t size;
  };
  const bytes with_near = joined({frames, near, id3v1});
  // When the lyrics are not accepted, the ID3v1 tag behind them is lost too, because nothing links
  // it to the frames any more. The expected size is then the 2085 bytes of frames alone, against
  // 2085 + 326 + 128 = 2539 when all is kept.
  const lyrics_case cases[] = {
      {"near, 4096", with_near, 4096, with_near.size()},
      {"near, 512", with_near, 512, frames.size()},
      {"far, 4096", joined({frames, far, id3v1}), 4096, frames.size()},
  };
  for (const lyrics_case &c : cases) {
    const carve_result carved = carve_file(concat(c.file, junk(12000)), c.block_size, audio_formats);
    EXPECT_EQ(carved.size, c.size) << c.name;
  }
}

TEST_F(AudioFormatsTest, MusicMatchTagEndsAtItsMakerTextOrTrailingId3v1)
{
  const bytes frames = mp3_frames(12);  // 5004 bytes
  // No header, a "jpg " image extension of 100 bytes, the data offsets, and
  // the metadata section whose end mark stands at one of four distances.
  auto musicmatch = [](uint32_t distance, const std::string &mark) {
    // The image extension takes 4 + 4 + 100 = 108 bytes. The last 14 bytes joined here are the
    // start of the 280-byte part that follows it.
    bytes tag = joined({text("jpg "), {100, 0, 0, 0}, bytes(100, 'i'),
                        {0, 0, 0, 0}, text("18273645"), {0, 0}});
    // Takes off the 14 bytes already present, so that this part ends at 108 + 280 = 388. The
    // distance is counted from there to the end mark.
    tag.resize(tag.size() - 14 + 280, 'm');  // the offsets block and version info are 280 bytes
    tag.resize(tag.size() + distance, 'n');
    const bytes end = text(mark);
    tag.insert(tag.end(), end.begin(), end.end());
    // The mark is shorter than the closing part it opens, so this pads the tag to its full length:
    // 128 bytes for an ID3v1 tag, 48 otherwise. With distance 0x1EBC (7868) and the maker text,
    // the tag is 388 + 7868 + 48 = 8304 bytes.
    tag.resize(108 + 280 + distance + (mark == "TAG" ? 128 : 48), 'e');
    return tag;
  };
  for (uint32_t distance : {0x1EBCu, 0x1F00u, 0x1F44u, 0x1FC4u}) {
    for (const std::string mark : {"Brava Software Inc.", "TAG"}) {
      const bytes file = joined({frames, musicmatch(distance, mark)});
      // Even the longest case, 5004 + 388 + 8132 + 128 = 13652 bytes, fits in one block of 16384,
      // so frames, tag and end mark lie in the same block.
      const carve_result carved = carve_file(concat(file, junk(30000)), 16384, audio_formats);
      EXPECT_EQ(carved.size, file.size()) << std::hex << distance << " " << mark;
    }
  }
  // Without its end mark the tag is not the file's.
  const bytes unmarked = joined({frames, musicmatch(0x1000, "nothing")});
  // The distance 0x1000 is not one of the four, and the text is neither mark, so the size falls
  // back to the 5004 bytes of frames.
  EXPECT_EQ(carve_file(concat(unmarked, junk(30000)), 16384, audio_formats).size, frames.size());
}

// One Ogg page whose segment table holds these lengths.
bytes ogg_page(std::initializer_list<uint8_t> segments)
{
  // The fixed fields stay zero, so pages made here differ only in their segments. With the count
  // byte the header is 27 bytes, then come the table and the data it adds up to. The count is a
  // single byte, so at most 255 segments can be given.
  bytes page = joined({text("OggS"), bytes(22, 0)});
  page.push_back((uint8_t)segments.size());
  page.insert(page.end(), segments.begin(), segments.end());
  for (uint8_t length : segments)
    page.resize(page.size() + length, 0x33);
  return page;
}

TEST_F(AudioFormatsTest, OggPageAtTheExpectedOffsetContinuesTheFileBeingCarved)
{
  // 27 + 4 + 481 = 512 bytes: the second stream's first page opens a block.
  const bytes first = joined({ogg_page({255, 226, 0, 0})});
  ASSERT_EQ(first.size(), 512u);
  const bytes second = joined({ogg_page({200}), ogg_page({255, 255, 10})});
  // The second stream is 228 + 550 = 778 bytes, and its first page stands right where the first
  // stream ends, so both come out as one file of 1290 bytes. With 512 bytes of junk between them
  // that page is still on a block start, but no longer where the next page was due, and the file
  // ends at 512.
  EXPECT_EQ(carve_file(joined({first, second, junk(4000)}), 512, audio_formats).size, first.size() + second.size());
  // After a gap of junk the page there starts a file of its own.
  EXPECT_EQ(carve_file(joined({first, junk(512), second}), 512, audio_formats).size, first.size());
  EXPECT_FALSE(probe_header(second, audio_formats, 0, &format_ogg).found);
}

TEST_F(AudioFormatsTest, HeaderChecksOfTheOtherMembers)
{
  struct member_case {
    const char *name;
    bytes header;
    const char *extension;  // null: refused
    uint64_t min_size;
  };
  bytes wv_first = joined({text("wvpk"), {100, 0, 0, 0}, bytes(24, 0)});
  bytes wv_later = wv_first;
  // Byte 16 is the low byte of the block index in a WavPack header. A first block has index 0; any
  // other comes from the middle of a file.
  wv_later[16] = 1;
  // Refused rows stay close to accepted ones, so each pins down one condition: the line feed after
  // #!AMR, the text ra4 at offset 8, the version number, the type after the FORM size. The headers
  // are given with nothing behind them, so the probe must also cope with a few bytes of input.
  const member_case cases[] = {
      {"flac", text("fLaC"), "flac", 0},
      {"ape", text("MAC "), "ape", 0},
      {"amr", text("#!AMR\n"), "amr", 0},
      {"amr without line feed", text("#!AMR-WB"), nullptr, 0},
      {"au", text(".snd"), "au", 111},
      {"rm", joined({text(".RMF"), {0, 0, 0, 0x12, 0}}), "rm", 0},
      {"ra 3", joined({{'.', 'r', 'a', 0xFD, 0, 3}}), "ra", 0},
      {"ra 4", joined({{'.', 'r', 'a', 0xFD, 0, 4, 0, 0}, text("ra4")}), "ra", 0},
      {"ra 4 without ra4", joined({{'.', 'r', 'a', 0xFD, 0, 4, 0, 0}, text("ra5")}), nullptr, 0},
      {"ra 5", joined({{'.', 'r', 'a', 0xFD, 0, 5}}), nullptr, 0},
      {"dss", {0x02, 'd', 's', 's'}, "dss", 898},
      {"ds2", {0x03, 'd', 's', '2'}, "ds2", 512},
      {"wv first block", wv_first, "wv", 0},
      {"wv later block", wv_later, nullptr, 0},
      {"aiff", joined({text("FORM"), {0, 0, 1, 0}, text("AIFF")}), "aif", 0},
      {"iff picture", joined({text("FORM"), {0, 0, 1, 0}, text("ILBM")}), nullptr, 0},
  };
  for (const member_case &c : cases) {
    const probe_result probed = probe_header(c.header, audio_formats);
    // A null extension stands for refusal, so this one comparison covers both kinds of row.
    EXPECT_EQ(probed.found, c.extension != nullptr) << c.name;
    if (c.extension != nullptr) {
      EXPECT_EQ(probed.extension, c.extension) << c.name;
      EXPECT_EQ(probed.min_filesize, c.min_size) << c.name;
    }
  }
}

TEST_F(AudioFormatsTest, SizeFieldsOfAiffAndRealAudio4)
{
  // The size field, big-endian 0x03E8, leaves out the first 8 bytes. The data built here is 1012
  // bytes long, so the expected 1008 can only come from the field.
  const bytes aiff = joined({text("FORM"), {0, 0, 0x03, 0xE8}, text("AIFC"), junk(1000)});  // 1000 + 8
  EXPECT_EQ(carve_file(concat(aiff, junk(3000)), 512, audio_formats).size, 1008u);
  const bytes ra = joined({{'.', 'r', 'a', 0xFD, 0, 4, 0, 0}, text("ra4"), {0, 0, 0x07, 0xD0}, junk(3000)});
  EXPECT_EQ(carve_file(concat(ra, junk(3000)), 512, audio_formats).size, 2040u);  // 2000 + 40
  // A length of 2 GiB or more starts no file.
  const bytes huge = joined({{'.', 'r', 'a', 0xFD, 0, 4, 0, 0}, text("ra4"), {0x7F, 0xFF, 0xFF, 0xD8}});
  // 0x7FFFFFD8 + 40 is exactly 0x80000000, the first value refused. The random input test below
  // uses 0x7FFFFFD7, one less.
  EXPECT_FALSE(probe_header(huge, audio_formats).found);
}

TEST_F(AudioFormatsTest, SignatureOnlyFilesRunToTheNextHeader)
{
  REQUIRE_TOOL("/usr/bin/flac");
  REQUIRE_TOOL("/usr/bin/sox");
  const bytes flac = tool_file("/usr/bin/flac -s IN -o OUT", "t.flac");
  ASSERT_FALSE(flac.empty());
  // Fills up to a multiple of 4096 with between 4097 and 8192 bytes of junk. If the file ends 1000
  // bytes into a block, 7192 are added. At least one whole block of junk thus lies before the next
  // header.
  bytes image = concat(flac, junk(8192 - flac.size() % 4096));
  const uint64_t next = image.size() - image.size() % 4096;
  image.resize(next);
  image = joined({image, text("MAC "), junk(5000)});
  const carve_result carved = carve_file(image, 4096, audio_formats);
  EXPECT_EQ(carved.extension, "flac");
  // The expected size includes the junk: without a length to go by, the file runs until the APE
  // signature on the block start at next.
  EXPECT_EQ(carved.size, next);
}

TEST_F(AudioFormatsTest, DictationFilesAreDatedFromTheirHeader)
{
  struct date_case {
    const char *digits;
    int64_t time;
  };
  // The two-digit years turn at 80: 79 is read as 2079 and 80 as 1980. The 2079 value is above the
  // signed 32-bit limit of 2147483647, so the time must be held in 64 bits.
  const date_case cases[] = {
      {"790102030405", 3439854245},  // 2079-01-02 03:04:05
      {"800102030405", 315630245},   // 1980-01-02 03:04:05
      {"201231235959", 1609459199},  // 2020-12-31 23:59:59
  };
  for (const date_case &c : cases) {
    for (const bytes &magic : {bytes{0x02, 'd', 's', 's'}, bytes{0x03, 'd', 's', '2'}}) {
      // The twelve digits, year to second, start at offset 38, after 4 magic bytes and 34 blanks.
      // Both formats keep them at the same place.
      bytes header = joined({magic, bytes(34, ' '), text(c.digits)});
      EXPECT_EQ(probe_header(header, audio_formats).time, c.time) << c.digits;
    }
  }
}

TEST_F(AudioFormatsTest, RandomAndTruncatedInputIsHandledSafely)
{
  // Every header of these formats in front of random bytes, and cut short.
  const bytes headers[] = {
      mp3_frames(3),
      joined({text("ID3"), {4, 0, 0x10, 0, 0, 0, 20}}),
      ogg_page({255, 255}),
      joined({text("wvpk"), {0xF0, 0xFF, 0xFF, 0xFF}, bytes(24, 0)}),
      joined({text("FORM"), {0xFF, 0xFF, 0xFF, 0xFF}, text("AIFF")}),
      joined({{'.', 'r', 'a', 0xFD, 0, 4, 0, 0}, text("ra4"), {0x7F, 0xFF, 0xFF, 0xD7}}),
      joined({mp3_frames(5), text("LYRICSBEGIN")}),
      joined({mp3_frames(5), text("APETAGEX"), {0xFF, 0xFF, 0xFF, 0xFF}}),
      joined({mp3_frames(5), text("jpg "), {0xF0, 0xFF, 0xFF, 0xFF}}),
      joined({mp3_frames(5), text("18273645"), {0, 0}}),
  };
  // Counted up for every image, so no two share their random bytes, yet a failing run can be
  // repeated exactly.
  uint32_t seed = 1;
  // Several headers carry sizes near the top of 32 bits, where adding a header length would wrap:
  // 0xFFFFFFFF + 8 becomes 7 for the FORM row. Such a size must not lead outside the image.
  for (const bytes &header : headers) {
    for (uint32_t block_size : {512u, 1024u, 4096u}) {
      // Cuts within the header, right behind it, and 700 bytes into the random data. The image is
      // built longer than any of these, so the resize only shortens it.
      for (size_t cut : {header.size() / 2, header.size(), header.size() + 700}) {
        bytes image = concat(header, random_bytes(20000, seed++));
        image.resize(cut);
        expect_carved_inside(image, block_size, audio_formats);
      }
      expect_carved_inside(concat(header, random_bytes(40000, seed++)), block_size, audio_formats);
    }
  }
  // Seeds from 1000 on keep clear of the 120 used above, so these images bring new data.
  for (uint32_t i = 0; i < 50; i++)
    expect_carved_inside(random_bytes(30000, 1000 + i), 512, audio_formats);
}

}  // namespace
