/*
 * Builds small music files in memory and checks the extension and exact length that carving gives
 * them. XmBuilder gathers the patterns and instruments of a module call by call, and module() then
 * puts the fixed header with matching counts in front; files of the other formats are joined from
 * byte lists. Junk placed after a fixture makes the length depend on the file's own counts,
 * trailer or size field instead of the end of the data. An expected size of 0 stands for a
 * rejected file.
 */
#include <gtest/gtest.h>

#include <string>

#include "carve/catalogue.h"
#include "tests/carve/harness.h"
#include "tests/support/test_support.h"

using namespace carvetest;
using testsupport::random_bytes;

namespace {

// The whole set takes part in each carve and probe here, so a matching extension also shows that
// no other of these formats claimed the header.
const format_set music_formats = {&format_xm,  &format_mid,   &format_mus, &format_ptb, &format_rns, &format_flp,
                                  &format_als, &format_all,   &format_ses, &format_logic, &format_sib, &format_itu};

typedef std::vector<uint8_t> bytes;

// No terminating zero is added, so a signature adds exactly its visible length to a fixture.
bytes text(const std::string &s)
{
  return bytes(s.begin(), s.end());
}

// A braced list of numbers is one part, so {0, 0x40, 0} adds three bytes, while bytes(6, 0) adds
// six zeros.
bytes joined(std::initializer_list<bytes> parts)
{
  bytes all;
  for (const bytes &part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

bytes le16(uint16_t v)
{
  return {(uint8_t)v, (uint8_t)(v >> 8)};
}

bytes le32(uint32_t v)
{
  return {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
}

// Bytes that hold no header of these formats at a block start, nor a MIDI
// end-of-track event.
bytes junk(size_t length, uint32_t seed = 11)
{
  bytes data = random_bytes(length, seed);
  // The end-of-track event is FF 2F 00, so junk without any 0xFF cannot move the end of a MIDI
  // file.
  for (size_t i = 0; i < length; i++)
    if (data[i] == 0xFF)
      data[i] = 0xFE;
  return data;
}

// An extended module: the 336-byte header, then patterns and instruments.
struct XmBuilder {
  bytes patterns;
  bytes instruments;
  // Both counts rise with each part added, so the header agrees with what follows it.
  uint16_t pattern_count = 0;
  uint16_t instrument_count = 0;

  // Nine header bytes are written whatever `header_length` says: 4 for the length, 3 fixed, 2 for
  // the packed size. Passing 10 therefore declares a byte that is not there.
  void pattern(uint16_t packed, uint32_t header_length = 9)
  {
    patterns = joined({patterns, le32(header_length), {0, 0x40, 0}, le16(packed), bytes(packed, 0x81)});
    pattern_count++;
  }
  // An instrument without samples has a short header; one with samples the
  // 263-byte header, its 40-byte sample headers, then the sample data.
  void instrument(std::initializer_list<uint32_t> samples, uint32_t header_length = 0)
  {
    // Zero asks for the usual length, chosen by whether there are samples; another value is
    // written as given, to build a wrong header.
    if (header_length == 0)
      header_length = samples.size() == 0 ? 29 : 263;
    // 4 + 23 + 2 = 29 bytes, the whole header of an instrument without samples; the resize pads
    // longer ones with zeros.
    bytes head = joined({le32(header_length), bytes(23, 'n'), le16((uint16_t)samples.size())});
    head.resize(header_length, 0);
    bytes data;
    for (uint32_t length : samples) {
      // All sample headers come before the first sample's data, so the data is collected apart and
      // added after the loop.
      head = joined({head, le32(length), bytes(36, 's')});
      data.resize(data.size() + length, 0x42);
    }
    instruments = joined({instruments, head, data});
    instrument_count++;
  }
  // The pattern count lands at offset 70 and the instrument count at 72; zeros then fill the
  // header up to 336. The builder is not changed, so a module can be built again with the same
  // bytes.
  bytes module() const
  {
    bytes header = text("Extended Module: ");
    header.resize(70, 'm');
    header = joined({header, le16(pattern_count), le16(instrument_count)});
    header.resize(336, 0);
    return joined({header, patterns, instruments});
  }
};

TEST(MusicFormatsTest, ExtendedModulesAreSizedByTheirPatternsAndInstruments)
{
  struct xm_case {
    const char *name;
    XmBuilder xm;
    bool accepted;
    uint64_t error_at;  // where the walk of a rejected module stopped
  };
  std::vector<xm_case> cases;
  {
    XmBuilder xm;
    xm.pattern(64);
    xm.instrument({});
    cases.push_back({"one pattern, one empty instrument", xm, true, 0});  // 336 + 73 + 29
  }
  {
    XmBuilder xm;
    xm.pattern(0);
    xm.pattern(300);
    xm.instrument({100, 50});
    xm.instrument({});
    xm.instrument({7});
    cases.push_back({"two samples in one instrument", xm, true, 0});
  }
  {
    XmBuilder xm;
    // The walk is expected to stop at 579, the first byte after the short header.
    xm.instrument({100}, 243);
    cases.push_back({"instrument with samples and a header of 243", xm, false, 336 + 243});
  }
  {
    XmBuilder xm;
    // Here the error is expected at 336, the start of the pattern itself, not after its data.
    xm.pattern(20, 10);
    cases.push_back({"pattern header of 10", xm, false, 336});
  }
  for (const xm_case &c : cases) {
    const bytes module = c.xm.module();
    const carve_result carved = carve_file(concat(module, junk(3000)), 512, music_formats);
    // A rejected module is still recognised by its signature: the extension stays "xm" and only
    // the size becomes 0.
    EXPECT_EQ(carved.extension, "xm") << c.name;
    EXPECT_EQ(carved.size, c.accepted ? module.size() : 0u) << c.name;
    if (!c.accepted) {
      EXPECT_EQ(carved.offset_error, c.error_at) << c.name;
    }
  }
  // No patterns nor instruments: 336 bytes, under the 365 a module needs.
  EXPECT_EQ(carve_file(concat(XmBuilder().module(), junk(3000)), 512, music_formats).size, 0u);
  // A module that ends exactly where the carved blocks end is whole; one
  // whose last sample bytes lie past them is not.
  XmBuilder tight;
  tight.instrument({897});  // 336 + 263 + 40 + 897
  const bytes module = tight.module();
  ASSERT_EQ(module.size(), 1536u);
  EXPECT_EQ(carve_file(module, 512, music_formats).size, module.size());
  // Of 1536 bytes 936 remain, so all headers (639 bytes) are intact and only sample data is
  // missing.
  EXPECT_EQ(carve_file(bytes(module.begin(), module.end() - 600), 512, music_formats).size, 0u);
  // Sample lengths near 4 GiB neither wrap nor seek backwards.
  XmBuilder huge;
  huge.instrument({0});
  bytes broken = huge.module();
  // Offset 599 is the length field of the only sample header, which becomes 0xFFFFFFFF.
  for (int i = 0; i < 4; i++)
    broken[336 + 263 + i] = 0xFF;
  EXPECT_EQ(carve_file(concat(broken, junk(3000)), 512, music_formats).size, 0u);
}

TEST(MusicFormatsTest, FooterFormatsEndAtTheirLastTrailer)
{
  // The track length 8 covers the 5 bytes of events and the 3 of the end-of-track event.
  const bytes track = joined({text("MTrk"), {0, 0, 0, 8}, {0x00, 0x90, 0x3C, 0x40, 0x00}, {0xFF, 0x2F, 0x00}});
  // With two tracks the end-of-track event occurs twice, and stopping at the first would lose 16
  // bytes.
  const bytes midi = joined({text("MThd"), {0, 0, 0, 6, 0, 1, 0, 2, 0, 96}, track, track});
  const bytes finale = joined({text("ENIGMA BINARY FILE"), junk(700), text("-^end")});
  const bytes als_head = joined({{0xAB, 0x1E, 0x56, 0x78, 0x03}, bytes(6, 0), {0x0C}, text("LiveDocument")});
  const bytes trailer = {0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0x80, 0, 0, 0, 0x80, 0, 0, 0, 0x80, 0x01};
  // The seven bytes after the trailer belong to the file: 24 + 900 + 22 + 7 = 953.
  const bytes live = joined({als_head, junk(900), trailer, bytes(7, 0x01)});
  struct footer_case {
    const char *name;
    bytes file;
    const char *extension;
  };
  const footer_case cases[] = {{"midi", midi, "mid"}, {"finale", finale, "mus"}, {"live set", live, "als"}};
  for (const footer_case &c : cases) {
    const carve_result carved = carve_file(concat(c.file, junk(5000, 3)), 512, music_formats);
    EXPECT_EQ(carved.extension, c.extension) << c.name;
    EXPECT_EQ(carved.size, c.file.size()) << c.name;
  }
  // A trailer in the last carved bytes keeps no byte that was not carved.
  const bytes cut = joined({als_head, junk(900), trailer, bytes(3, 0x01)});
  EXPECT_EQ(carve_file(cut, 512, music_formats).size, cut.size());
  // No trailer: rejected.
  EXPECT_EQ(carve_file(concat(als_head, junk(3000)), 512, music_formats).size, 0u);
}

TEST(MusicFormatsTest, SizeFieldsAndSignatures)
{
  // This size field counts only what follows it, so the 22 bytes up to its end are added to 1000.
  const bytes flp = joined({text("FLhd"), {6, 0, 0, 0}, bytes(6, 1), text("FLdt"), le32(1000), junk(1000)});
  EXPECT_EQ(carve_file(concat(flp, junk(3000)), 512, music_formats).size, 1022u);
  // This one counts the whole file, its own 12 leading bytes included.
  const bytes itu = joined({text("mhbdh"), {0, 0, 0}, le32(2000), junk(1988)});
  EXPECT_EQ(carve_file(concat(itu, junk(3000)), 512, music_formats).size, 2000u);

  struct member_case {
    const char *name;
    bytes header;
    const char *extension;  // null: refused
    uint64_t min_size;
  };
  const member_case cases[] = {
      {"ptb", text("ptab"), "ptb", 0},
      {"rns", text("Propellerheads Reason Song File"), "rns", 0},
      {"all", {0, 0, 0, 0x48, 0, 0, 6, 4}, "all", 122},
      {"ses", text("COOLNESS"), "ses", 0},
      {"logic", {0xAB, 0xC0, 0x47, 0x13, 0x05, 0x17, 0x00, 0x15, 0x00, 0x04, 0x00, 0x24}, "logic", 0},
      {"sib", joined({{0x0F}, text("SIBELIUS")}), "sib", 0},
      {"xm", text("Extended Module: "), "xm", 365},
      {"mid", text("MThd"), "mid", 21},
      {"mus", text("ENIGMA BINARY FILE"), "mus", 18},
      {"itu", joined({text("mhbdh"), {0, 0, 0}}), "itu", 104},
      {"als without its document mark", joined({{0xAB, 0x1E, 0x56, 0x78, 0x03}, bytes(6, 0), text("LiveDocument")}), nullptr, 0},
      {"flp with another header size", joined({text("FLhd"), {8, 0, 0, 0}}), nullptr, 0},
  };
  // The minimum size is compared only for accepted headers, so the 0 in the refused rows has no
  // meaning.
  for (const member_case &c : cases) {
    const probe_result probed = probe_header(c.header, music_formats);
    EXPECT_EQ(probed.found, c.extension != nullptr) << c.name;
    if (c.extension != nullptr) {
      EXPECT_EQ(probed.extension, c.extension) << c.name;
      EXPECT_EQ(probed.min_filesize, c.min_size) << c.name;
    }
  }
}

TEST(MusicFormatsTest, RandomAndTruncatedModulesAreHandledSafely)
{
  XmBuilder xm;
  xm.pattern(64);
  xm.instrument({100, 50});
  const bytes module = xm.module();
  // The module has 902 bytes. The first cut, at 300, falls inside the 336-byte header; later ones
  // fall in the pattern, the instrument header and the sample data.
  for (size_t cut = 300; cut < module.size(); cut += 37)
    expect_carved_inside(bytes(module.begin(), module.begin() + cut), 512, music_formats);
  // Only the signature is valid here, so the pattern and instrument counts at 70 and 72 are random
  // as well.
  for (uint32_t seed = 0; seed < 40; seed++) {
    bytes noisy = concat(text("Extended Module: "), random_bytes(3000, seed));
    expect_carved_inside(noisy, 512, music_formats);
  }
}

}  // namespace
