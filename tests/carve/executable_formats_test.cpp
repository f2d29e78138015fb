/*
 * Checks which program and system files are carved from images of 512-byte blocks, and with what
 * extension, size and time. A case pairs a file's bytes with the expected result; expect_carved
 * puts another file's header behind them, so that a format with no end of its own stops there and
 * one that knows its length stops by itself. Fixtures come from small builders for executables and
 * OpenPGP packets, from signature tables, and from installed files or tools. Where a format runs
 * to the next header, the fixture is padded to whole blocks and the padding counts in the expected
 * size.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "carve/catalogue.h"
#include "carve/formats/formats.h"
#include "tests/carve/harness.h"
#include "tests/carve/le_writer.h"
#include "tests/support/test_support.h"

using namespace carvetest;
using testsupport::random_bytes;

namespace
{

typedef std::vector<uint8_t> bytes;

const format_set program_formats = {&format_class, &format_d2s, &format_elf, &format_exe,
                                    &format_gpg,   &format_mfa, &format_pcap, &format_pfx,
                                    &format_prc,   &format_pyc, &format_res,  &format_tz,
                                    &format_xpt,   &format_xsv};

const uint32_t block = 512;

bytes text(const std::string &s)
{
  return bytes(s.begin(), s.end());
}

// Random bytes with no header of these formats at a block start.
bytes junk(size_t length, uint32_t seed = 7)
{
  bytes data = random_bytes(length, seed);
  for (size_t i = 0; i < length; i += block)
    data[i] = 0x41;
  return data;
}

// `file` filled out to whole blocks with `fill`.
bytes to_blocks(bytes file, uint8_t fill = 0)
{
  // Rounds up, so 700 bytes become 1024, while an exact multiple or an empty file stays as it is.
  file.resize((file.size() + block - 1) / block * block, fill);
  return file;
}

// A file of `length` bytes: `head`, then random bytes that start no header.
bytes sized(const bytes &head, size_t length, uint32_t seed = 3)
{
  // The head is laid over the filler, not put before it, so the length stays exact as long as the
  // head fits within it.
  return with_field(junk(length, seed), 0, head);
}

// What follows each fixture: another file's header, so that a format without
// an end of its own stops before it, and more data.
const bytes next_file = [] {
  // The header is seen because padded fixtures end on a block and program_formats includes ELF;
  // without either, a fixture with no end of its own would run on into this data.
  bytes elf = {0x7F, 'E', 'L', 'F', 2, 1, 1};
  elf.resize(block, 0);
  append(elf, junk(3 * block, 11));
  return elf;
}();

struct carve_case {
  const char *name;
  bytes file;
  const char *extension;  // null: no header is found
  uint64_t size;          // 0 with an extension: found and rejected
};

void expect_carved(const std::vector<carve_case> &cases, const bytes &after = next_file)
{
  for (const carve_case &c : cases) {
    const carve_result r = carve_file(concat(c.file, after), block, program_formats);
    // Found speaks of the header at the image's start: refused cases expect false although an ELF
    // header follows.
    EXPECT_EQ(r.found, c.extension != nullptr) << c.name;
    if (c.extension == nullptr || !r.found)
      continue;
    EXPECT_EQ(r.extension, c.extension) << c.name;
    EXPECT_EQ(r.size, c.size) << c.name;
  }
}

// ---- Windows executables ----

struct pe_section {
  // Pointers are file offsets. A relocation takes 10 bytes, so 100 of them from 0x5000 end at
  // 0x5000 + 1000.
  uint32_t raw_pointer, raw_size, relocations;
  uint16_t relocation_count;
};

// An MZ stub whose PE header at 0x80 describes `sections`, with the COFF
// symbol table at `symbols` (`symbol_count` entries), `length` bytes long.
bytes pe_file(uint16_t characteristics, const std::vector<pe_section> &sections, size_t length,
              uint32_t symbols = 0, uint32_t symbol_count = 0)
{
  bytes file = with_field(text("MZ"), 2, {0x90, 0, 3, 0});
  file = with_field(file, 60, le32_bytes(0x80));
  // The explicit length keeps the two zero bytes, at the first of which a plain literal would end.
  bytes pe = text(std::string("PE\0\0", 4));
  put16(pe, 0x14C);
  put16(pe, (uint32_t)sections.size());
  put32(pe, 0);
  put32(pe, symbols);
  put32(pe, symbol_count);
  put16(pe, 0xE0);
  put16(pe, characteristics);
  // Signature and COFF header make 24 bytes, and the optional header of 0xE0 bytes stays zero. The
  // section table must begin right behind it, where its stated size says it ends.
  pe.resize(24 + 0xE0, 0);
  for (const pe_section &s : sections) {
    bytes entry = text(".text");
    entry.resize(16, 0);
    put32(entry, s.raw_size);
    put32(entry, s.raw_pointer);
    put32(entry, s.relocations);
    put32(entry, 0);
    put16(entry, s.relocation_count);
    put16(entry, 0);
    put32(entry, 0);
    append(pe, entry);
  }
  return sized(with_field(file, 0x80, pe), length);
}

// A DOS program of `pages` pages, `last` bytes used in the last, with `after`
// right behind its image.
bytes mz_file(uint16_t pages, uint16_t last, const bytes &after, uint16_t min_extra = 0, uint16_t max_extra = 0xFFFF)
{
  bytes file = text("MZ");
  append(file, le16_bytes(last));
  append(file, le16_bytes(pages));
  file = with_field(file, 10, le16_bytes(min_extra));
  file = with_field(file, 12, le16_bytes(max_extra));
  // A last page value of 0 means a full page: 3 pages and 0x40 give 1536 - 448 = 1088, and 2 pages
  // and 0 give 1024. Two more bytes and the padding take both to 1536.
  const size_t end = (size_t)pages * 512 - (last != 0 ? 512 - last : 0);
  return to_blocks(with_field(sized(file, end), end, after), 0x41);
}

TEST(ExecutableFormats, WindowsExecutablesTakeTheirSizeFromTheHeaders)
{
  // The last section ends at 0x3400 + 0x1C00 = 0x5000, the size expected. In the second list
  // 0x1C01 is no multiple of 32, so that section is ignored and the end falls back to 0x1400 +
  // 0x2000 = 0x3400.
  const std::vector<pe_section> three = {{0x400, 0x1000, 0, 0}, {0x1400, 0x2000, 0, 0}, {0x3400, 0x1C00, 0, 0}};
  const std::vector<pe_section> odd_last = {{0x400, 0x1000, 0, 0}, {0x1400, 0x2000, 0, 0}, {0x3400, 0x1C01, 0, 0}};
  const std::vector<pe_section> relocated = {{0x400, 0x1000, 0x5000, 100}};
  const std::vector<pe_section> one = {{0x400, 0x1000, 0, 0}};
  // A symbol table of 10 entries at 0x1400 and its string table of 0x40 bytes.
  const bytes with_symbols = with_field(pe_file(0x0102, one, 0x1400 + 180 + 0x40, 0x1400, 10), 0x1400 + 180, le32_bytes(0x40));
  // Ten symbols of 18 bytes end at 0x1400 + 180, where the string table's four-byte length stands.
  // The 0x40 above includes those four bytes; a length of 0 adds nothing, so here they lie outside
  // the expected size.
  const bytes empty_strings = with_field(pe_file(0x0102, one, 0x1400 + 180, 0x1400, 10), 0x1400 + 180, le32_bytes(0));
  // Characteristics decide the refused PE rows: 0x2102 carries the library bit 0x2000, and 0x0100
  // lacks the executable bit 0x0002. A symbol pointer of 0x9000 counts for nothing when there are
  // no symbols. A DOS program is accepted for the bytes 4C 01 right behind its image.
  expect_carved({
      {"three sections", pe_file(0x0102, three, 0x5000), "exe", 0x5000},
      {"a raw size off the 32-byte grain does not count", pe_file(0x0102, odd_last, 0x5000), "exe", 0x3400},
      {"relocations", pe_file(0x0102, relocated, 0x5000 + 1000), "exe", 0x5000 + 1000},
      {"symbols and strings", with_symbols, "exe", 0x1400 + 180 + 0x40},
      {"symbols, empty string table", empty_strings, "exe", 0x1400 + 180},
      {"no symbol count", pe_file(0x0102, one, 0x1400, 0x9000, 0), "exe", 0x1400},
      {"library", pe_file(0x2102, three, 0x5000), nullptr, 0},
      {"not an executable image", pe_file(0x0100, three, 0x5000), nullptr, 0},
      {"DOS program with a COFF image behind it", mz_file(3, 0x40, {0x4C, 0x01}), "exe", 1536},
      {"DOS program, whole last page", mz_file(2, 0, {0x4C, 0x01}), "exe", 1536},
      {"DOS program alone", mz_file(3, 0x40, {0x4C, 0x02}), nullptr, 0},
      {"last page over 512 bytes", mz_file(3, 513, {0x4C, 0x01}), nullptr, 0},
      {"extra paragraphs the wrong way round", mz_file(3, 0x40, {0x4C, 0x01}, 9, 8), nullptr, 0},
      {"image end beyond the block", with_field(mz_file(1, 0, {0x4C, 0x01}), 4, le16_bytes(0xFFFF)), nullptr, 0},
  });
  // A PE offset too close to the end of the header block reads as a DOS program.
  bytes far = with_field(mz_file(3, 0x40, {0x4C, 0x01}), 60, le32_bytes(65536 - 23));
  // The offset leaves 23 bytes for the 24 of signature and COFF header, one too few, so it is not
  // followed.
  EXPECT_EQ(carve_file(concat(far, next_file), block, program_formats).size, 1536u);
}

TEST(ExecutableFormats, LinkedExecutableIsExactAndItsLibraryRefused)
{
  const std::string clang = "/usr/bin/clang", lld = "/usr/bin/lld-link", rc = "/usr/bin/llvm-rc";
  REQUIRE_TOOL(clang);
  REQUIRE_TOOL(lld);
  REQUIRE_TOOL(rc);
  testsupport::TempDir dir;
  testsupport::write_file(dir.file("a.c"), "int start(void) { static volatile char big[3000] = {1}; return big[0]; }\n");
  testsupport::write_file(dir.file("v.rc"), "1 VERSIONINFO\nFILEVERSION 1,0,0,0\nBEGIN\n BLOCK \"StringFileInfo\"\n BEGIN\n"
                                            "  BLOCK \"040904b0\"\n  BEGIN\n   VALUE \"CompanyName\", \"Example\"\n"
                                            "   VALUE \"OriginalFilename\", \"tool.exe\"\n  END\n END\nEND\n");
  const std::string d = dir.path() + "/";
  ASSERT_EQ(testsupport::run(clang + " --target=x86_64-pc-windows-msvc -c " + d + "a.c -o " + d + "a.obj"), 0);
  ASSERT_EQ(testsupport::run(rc + " /FO " + d + "v.res " + d + "v.rc"), 0);
  ASSERT_EQ(testsupport::run(lld + " /subsystem:console /entry:start /nodefaultlib " + d + "a.obj " + d +
                             "v.res /out:" + d + "a.exe >/dev/null"),
            0);
  ASSERT_EQ(testsupport::run(lld + " /dll /noentry /nodefaultlib " + d + "a.obj /out:" + d + "a.dll >/dev/null"), 0);
  const bytes exe = testsupport::read_file(d + "a.exe");
  const bytes dll = testsupport::read_file(d + "a.dll");
  const bytes res = testsupport::read_file(d + "v.res");
  ASSERT_FALSE(exe.empty());
  expect_carved({
      {"exe", exe, "exe", exe.size()},
      {"dll", dll, nullptr, 0},
      {"res", to_blocks(res), "res", to_blocks(res).size()},
  });

  // The written file is renamed after the name its version resource keeps;
  // cut short, it keeps its name.
  testsupport::write_file(d + "f0000001.exe", exe);
  // The new name joins the old stem, an underscore and OriginalFilename: f0000001.exe becomes
  // f0000001_tool.exe.
  exe_rename_hook((d + "f0000001.exe").c_str());
  struct stat st;
  EXPECT_EQ(stat((d + "f0000001_tool.exe").c_str(), &st), 0);
  // The last cut drops just 200 bytes; even then the file must still be there under its old name.
  for (size_t cut : {(size_t)100, (size_t)1024, exe.size() - 200}) {
    testsupport::write_file(d + "f0000002.exe", bytes(exe.begin(), exe.begin() + (long)cut));
    exe_rename_hook((d + "f0000002.exe").c_str());
    EXPECT_EQ(stat((d + "f0000002.exe").c_str(), &st), 0) << cut;
  }
}

// A MinGW build with a COFF symbol table: the string table behind it belongs
// to the file.
TEST(ExecutableFormats, ExecutableWithSymbolsKeepsItsStringTable)
{
  const std::string path = "/usr/lib/perf-core/tests/pe-file.exe";
  const bytes exe = testsupport::read_file(path);
  if (exe.empty())
    GTEST_SKIP() << path;
  // Pins the build of the fixture. 75595 is no multiple of 512, so rounding to blocks could not
  // give this size.
  ASSERT_EQ(exe.size(), 75595u);
  expect_carved({{"pe-file.exe", exe, "exe", exe.size()}});
}

// ---- OpenPGP ----

// An old-format packet head: tag and a length of the given width.
bytes old_packet(unsigned int tag, const bytes &body)
{
  // The tag sits above a two-bit length type: tag 5 gives 0x94 with one length byte and 0x95 with
  // two, high byte first. Bodies must stay below 65536 bytes, as no wider length is written.
  if (body.size() < 256) {
    bytes out = {(uint8_t)(0x80 | tag << 2), (uint8_t)body.size()};
    append(out, body);
    return out;
  }
  bytes out = {(uint8_t)(0x80 | tag << 2 | 1), (uint8_t)(body.size() >> 8), (uint8_t)body.size()};
  append(out, body);
  return out;
}

bytes new_packet(unsigned int tag, const bytes &body)
{
  bytes out = {(uint8_t)(0xC0 | tag)};
  // Lengths from 192 take two bytes: 300 becomes 192 and 108, read back as 0 * 256 + 108 + 192.
  // That form ends at 8383, so longer bodies must not be passed.
  if (body.size() < 192) {
    out.push_back((uint8_t)body.size());
  } else {
    out.push_back((uint8_t)((body.size() - 192) / 256 + 192));
    out.push_back((uint8_t)((body.size() - 192) % 256));
  }
  append(out, body);
  return out;
}

bytes joined(std::initializer_list<bytes> parts)
{
  bytes all;
  for (const bytes &part : parts)
    append(all, part);
  return all;
}

// A public-key session key (version 3, RSA unless asked otherwise).
bytes pkesk(uint8_t version = 3, uint8_t algorithm = 1)
{
  // Version, an eight-byte key identifier and the algorithm at byte 9 make 10 bytes; 258 more
  // stand for the encrypted key. The 268 bytes need the two-byte length, so the packet starts with
  // 0x85.
  bytes body = with_field(bytes(8 + 2, 0x11), 0, {version});
  body[9] = algorithm;
  append(body, bytes(258, 0x22));
  return old_packet(1, body);
}

TEST(ExecutableFormats, OpenPgpPacketRules)
{
  const bytes data = new_packet(18, random_bytes(300, 4));
  const bytes skesk = old_packet(3, {4, 9, 3, 2, 1, 2, 3, 4, 5, 6, 7, 8, 0x60});
  const bytes symmetric_data = old_packet(9, random_bytes(200, 5));
  const bytes marker = {0xA8, 0x03, 'P', 'G', 'P'};
  // Secret key (version 4, RSA), user ID, signature: ends before a zero byte.
  const bytes secret = joined({old_packet(5, with_field(random_bytes(600, 6), 0, {4, 1, 2, 3, 4, 1})),
                               old_packet(13, text("T <t@e>")), new_packet(2, random_bytes(300, 7))});
  // A zero byte lacks the top bit that a packet head must have, so it ends the key's chain at byte
  // 915. The ELF header behind it lies at 1427, off the block grid, and cannot be what ends the
  // file.
  const bytes zeros(block, 0);
  // The accepted rows run to the next header, hence the padding. Two session keys before the data
  // are accepted, five are refused.
  expect_carved({
      {"session key, then protected data", to_blocks(joined({pkesk(), data})), "gpg",
       to_blocks(joined({pkesk(), data})).size()},
      {"two session keys", to_blocks(joined({pkesk(), pkesk(3, 16), data})), "gpg",
       to_blocks(joined({pkesk(), pkesk(3, 16), data})).size()},
      {"session keys that never reach the data", joined({pkesk(), pkesk(), pkesk(), pkesk(), pkesk(), data}), nullptr,
       0},
      {"session key, then a user ID", joined({pkesk(), old_packet(13, text("x"))}), nullptr, 0},
      {"session key version 2", joined({pkesk(2), data}), nullptr, 0},
      {"session key of algorithm 22", joined({pkesk(3, 22), data}), nullptr, 0},
      {"one packet only", to_blocks(pkesk()), nullptr, 0},
      {"symmetric key, then encrypted data", to_blocks(joined({skesk, symmetric_data})), "gpg",
       to_blocks(joined({skesk, symmetric_data})).size()},
      {"symmetric key, then protected data", joined({skesk, data}), nullptr, 0},
      {"marker, then symmetric key", to_blocks(joined({marker, skesk, symmetric_data})), "pgp",
       to_blocks(joined({marker, skesk, symmetric_data})).size()},
      {"marker, then data", joined({marker, data}), nullptr, 0},
  });
  // Byte 3 of the secret key is its version, right behind the tag and the two length bytes.
  // Changing it to 3 refuses the header, as does a signature that follows the key without a user
  // ID.
  expect_carved(
      {
          {"secret key", secret, "gpg", secret.size()},
          {"secret key version 3", with_field(secret, 3, {3}), nullptr, 0},
          {"secret key without user ID", joined({old_packet(5, with_field(random_bytes(600, 6), 0, {4, 1, 2, 3, 4, 1})),
                                                 new_packet(2, random_bytes(30, 7))}),
           nullptr, 0},
      },
      joined({zeros, next_file}));
}

TEST(ExecutableFormats, OpenPgpFilesFromGnuPg)
{
  const std::string gpg = "/usr/bin/gpg", gpgconf = "/usr/bin/gpgconf";
  REQUIRE_TOOL(gpg);
  REQUIRE_TOOL(gpgconf);
  testsupport::TempDir dir;
  const std::string home = dir.file("g");
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  const std::string g = gpg + " --homedir " + home + " --batch --pinentry-mode loopback --passphrase ''";
  // The first key may certify and sign but not encrypt, so an encryption subkey is added under the
  // first fingerprint listed; without it the message could not be made.
  const int made = testsupport::run(g + " --quick-gen-key 'T <t@e>' rsa2048 cert,sign never 2>/dev/null && " + g +
                                    " --quick-add-key $(" + g +
                                    " --list-keys --with-colons 2>/dev/null | awk -F: '/^fpr/{print $10; exit}')"
                                    " rsa2048 encr never 2>/dev/null && " +
                                    g + " --export-secret-keys > " + dir.file("sk.gpg") + " && echo hello | " + g +
                                    " --trust-model always -e -r t@e > " + dir.file("m.gpg") + " 2>/dev/null");
  // The agent that gpg starts outlives the command, so it is stopped before the assertion, which
  // could otherwise leave the test with the agent still running.
  testsupport::run(gpgconf + " --homedir " + home + " --kill gpg-agent");
  ASSERT_EQ(made, 0);
  const bytes secret = testsupport::read_file(dir.file("sk.gpg"));
  const bytes message = testsupport::read_file(dir.file("m.gpg"));
  // 0x95 is an old-format secret-key packet with a two-byte length; a gpg that writes another form
  // would make the row below test something else.
  ASSERT_EQ(secret[0], 0x95);
  // The key export ends where its packet chain does: at the zeros after it.
  expect_carved({{"secret-key export", secret, "gpg", secret.size()}}, joined({bytes(block, 0), next_file}));
  expect_carved({{"encrypted message", to_blocks(message), "gpg", to_blocks(message).size()}});
}

// ---- The other programs and system files ----

bytes pyc_file(const bytes &magic, uint32_t time)
{
  // Magic, time, five bytes of code start and 300 of filler make 313, padded to one block; hence
  // the carved size of 512.
  return to_blocks(joined({magic, le32_bytes(time), {'c', 0, 0, 0, 0}, junk(300, 2)}), 0x41);
}

TEST(ExecutableFormats, SignatureTable)
{
  const bytes xpt = with_field(text("XPCOM\nTypeLib\r\n\x1a\x01\x02"), 20, be32_bytes(700));
  const bytes d2s = with_field(with_field(bytes{0x55, 0xAA, 0x55, 0xAA, 0x60, 0, 0, 0}, 8, le32_bytes(900)), 20, text("Hero"));
  // The fixture stores no size: the length is fixed at 202772 bytes, which is no multiple of 512
  // and so cannot come from the next header.
  const bytes xsv = with_field(bytes(20, 0), 20, {'B', 'L', 'O', 'C', 'K', 0x4C, 0xDC, 0x1D, 0x64});
  // The 132 bytes after the !DNE! trailer still belong to the file, 2145 in all.
  const bytes mfa = joined({text("MMF2"), {4, 0, 0, 0}, junk(2000, 8), text("!DNE!"), junk(132, 9)});
  const bytes mfa_short = joined({text("MMF2"), {4, 0, 0, 0}, junk(2000, 8), text("!DNE!"), junk(40, 9)});
  // The outer length 0x03FC leaves out its own four header bytes, so the file has 1020 + 4 = 1024.
  // Byte 6 is the version, which must be 3.
  const bytes pfx_head = {0x30, 0x82, 0x03, 0xFC, 0x02, 0x01, 0x03, 0x30, 0x82, 0x03, 0xB8,
                          0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
  bytes pcap = {0xD4, 0xC3, 0xB2, 0xA1, 2, 0, 4, 0};
  pcap.resize(24, 0);
  const bytes prc = with_field(text("MyApp"), 48, joined({bytes(12, 0), text("applMYAP")}));
  // The fields are big-endian: major version 50 at offset 6 and a constant pool count of 20 at
  // offset 8. The rows refuse versions 44 and 101 and a count of 0.
  const bytes class_file = {0xCA, 0xFE, 0xBA, 0xBE, 0, 0, 0, 50, 0, 20, 7, 0, 2};
  // The 40-byte xpt passes as a header but is rejected as a file, so it has an extension and size
  // 0. The d2s length 0x80000010 is negative as a signed number and already refuses the header.
  // The last tz row sets byte 15, within the reserved bytes 5 to 19.
  expect_carved({
      {"class 50", to_blocks(class_file), "class", block},
      {"class 44", to_blocks(with_field(class_file, 6, {0, 44})), nullptr, 0},
      {"class 101", to_blocks(with_field(class_file, 6, {0, 101})), nullptr, 0},
      {"class without constant pool", to_blocks(with_field(class_file, 8, {0, 0})), nullptr, 0},
      {"xpt", sized(xpt, 700), "xpt", 700},
      {"xpt shorter than its minimum", sized(with_field(xpt, 20, be32_bytes(40)), 40), "xpt", 0},
      {"d2s", sized(d2s, 900), "d2s", 900},
      {"d2s of a negative length", sized(with_field(d2s, 8, le32_bytes(0x80000010)), 900), nullptr, 0},
      {"xsv", sized(xsv, 202772), "xsv", 202772},
      {"mfa", mfa, "mfa", mfa.size()},
      {"pfx", sized(pfx_head, 0x3FC + 4), "pfx", 0x3FC + 4},
      {"pfx version 2", sized(with_field(pfx_head, 6, {2}), 0x3FC + 4), nullptr, 0},
      {"pcap", to_blocks(joined({pcap, le32_bytes(1), le32_bytes(2), le32_bytes(60), le32_bytes(60), junk(60, 4)})), "pcap", block},
      {"prc", to_blocks(prc), "prc", block},
      {"res", to_blocks(joined({{0, 0, 0, 0, 0x20, 0, 0, 0, 0xFF, 0xFF}, bytes(22, 0)})), "res", block},
      {"tz version 1", to_blocks(joined({text("TZif"), bytes(40, 0), junk(100, 3)})), "tz", block},
      {"tz with a reserved byte set", to_blocks(joined({text("TZif2"), bytes(10, 0), {1}, junk(100, 3)})), nullptr, 0},
  });
  // Data that ends less than 132 bytes after the trailer is kept as it is.
  const carve_result cut = carve_file(mfa_short, block, program_formats);
  EXPECT_EQ(cut.extension, "mfa");
  EXPECT_EQ(cut.size, mfa_short.size());
  // Compiled Python of 1.5 to 2.5 carries the source time; 3.x is not taken.
  const uint32_t time = 1234567890;
  for (const bytes &magic : std::vector<bytes>{{0x99, 0x4E, 0x0D, 0x0A},
                                               {0x87, 0xC6, 0x0D, 0x0A},
                                               {0x2A, 0xEB, 0x0D, 0x0A},
                                               {0x2D, 0xED, 0x0D, 0x0A},
                                               {0x3B, 0xF2, 0x0D, 0x0A},
                                               {0x6D, 0xF2, 0x0D, 0x0A},
                                               {0xB3, 0xF2, 0x0D, 0x0A}}) {
    const carve_result r = carve_file(concat(pyc_file(magic, time), next_file), block, program_formats);
    EXPECT_EQ(r.extension, "pyc");
    EXPECT_EQ(r.size, block);
    EXPECT_EQ(r.time, time);
  }
  EXPECT_FALSE(carve_file(pyc_file({0xA7, 0x0D, 0x0D, 0x0A}, time), block, program_formats).found);
}

// Files that Debian's packages hold or its tools write.
TEST(ExecutableFormats, FilesFromTheSystemAndItsTools)
{
  std::vector<carve_case> cases;
  // The name pointer is stored as it is, so it must outlive the cases; the callers pass literals.
  // An absent or empty file adds no row.
  const auto add_file = [&cases](const char *name, const std::string &path, const char *extension, bool has_size) {
    const bytes file = testsupport::read_file(path);
    if (file.empty())
      return;
    // Without an end of its own the file runs to the next header, so the bytes and the expected
    // size are both padded to blocks.
    cases.push_back({name, has_size ? file : to_blocks(file), extension, has_size ? file.size() : to_blocks(file).size()});
  };
  add_file("ELF program", "/usr/bin/true", "elf", false);
  add_file("class of major version 45", "/usr/share/gettext/javaversion.class", "class", false);
  add_file("time zone", "/usr/share/zoneinfo/UTC", "tz", false);
  add_file("time zone with transitions", "/usr/share/zoneinfo/Europe/Paris", "tz", false);
  add_file("PKCS#12 template", "/usr/share/cmake-3.25/Templates/Windows/Windows_TemporaryKey.pfx", "pfx", true);

  testsupport::TempDir dir;
  const std::string unzip = "/usr/bin/unzip", jar = "/usr/lib/jvm/java-17-openjdk-amd64/lib/jrt-fs.jar";
  if (testsupport::have_tool(unzip) &&
      testsupport::run(unzip + " -p " + jar + " jdk/internal/jimage/BasicImageReader.class > " + dir.file("j.class")) == 0)
    add_file("class of the JDK", dir.file("j.class"), "class", false);
  const std::string openssl = "/usr/bin/openssl";
  if (testsupport::have_tool(openssl) &&
      testsupport::run(openssl + " req -x509 -newkey rsa:2048 -nodes -keyout " + dir.file("k.pem") + " -out " +
                       dir.file("c.pem") + " -subj /CN=t -days 1 2>/dev/null && " + openssl +
                       " pkcs12 -export -inkey " + dir.file("k.pem") + " -in " + dir.file("c.pem") + " -out " +
                       dir.file("t.pfx") + " -passout pass:x") == 0)
    add_file("PKCS#12 from openssl", dir.file("t.pfx"), "pfx", true);
  const std::string tcpdump = "/usr/bin/tcpdump";
  if (testsupport::have_tool(tcpdump)) {
    bytes capture = {0xD4, 0xC3, 0xB2, 0xA1, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    append(capture, le32_bytes(65535));
    append(capture, le32_bytes(1));  // Ethernet
    for (uint32_t i = 0; i < 5; i++) {
      const bytes frame = random_bytes(60 + i * 30, i);
      // A record header holds seconds, microseconds and the frame length twice, as captured and as
      // sent; equal values mean that no frame was shortened.
      append(capture, joined({le32_bytes(1000 + i), le32_bytes(i), le32_bytes((uint32_t)frame.size()), le32_bytes((uint32_t)frame.size()), frame}));
    }
    testsupport::write_file(dir.file("in.pcap"), capture);
    if (testsupport::run(tcpdump + " -r " + dir.file("in.pcap") + " -w " + dir.file("out.pcap") + " 2>/dev/null") == 0)
      add_file("capture written by tcpdump", dir.file("out.pcap"), "pcap", false);
  }
  const std::string python = "/usr/bin/python3";
  if (testsupport::have_tool(python)) {
    testsupport::write_file(dir.file("m.py"), "print('hello')\n");
    if (testsupport::run(python + " -c \"import py_compile; py_compile.compile('" + dir.file("m.py") + "', cfile='" +
                         dir.file("m.pyc") + "')\"") == 0)
      cases.push_back({"Python 3 byte code", testsupport::read_file(dir.file("m.pyc")), nullptr, 0});
  }
  // Rows drop out silently when a file or tool is missing, so this keeps the test from passing
  // with next to nothing checked.
  ASSERT_GE(cases.size(), 5u);
  expect_carved(cases);
}

// Truncated copies and random bytes behind every header: under the sanitizers
// nothing may read outside the data, and a file whose header promises more
// than is there is not kept whole.
TEST(ExecutableFormats, DamagedInputIsSafe)
{
  // The relocations, and the symbol table set at 0x5000, the file's very end, give the size
  // calculation offsets that a cut copy does not contain.
  const std::vector<pe_section> three = {{0x400, 0x1000, 0x4000, 3}, {0x1400, 0x2000, 0, 0}, {0x3400, 0x1C00, 0, 0}};
  const std::vector<bytes> files = {
      pe_file(0x0102, three, 0x5000, 0x5000, 4),
      mz_file(3, 0x40, {0x4C, 0x01}),
      joined({pkesk(), new_packet(18, random_bytes(300, 4))}),
      joined({old_packet(5, with_field(random_bytes(600, 6), 0, {4, 1, 2, 3, 4, 1})), old_packet(13, text("T <t@e>"))}),
      joined({bytes{0xA8, 0x03, 'P', 'G', 'P'}, old_packet(3, {4, 9})}),
      sized(with_field(text("XPCOM\nTypeLib\r\n\x1a\x01\x02"), 20, be32_bytes(700)), 700),
      sized(bytes{0x30, 0x82, 0x03, 0xFC, 0x02, 0x01, 0x03, 0x30, 0x82, 0x03, 0xB8, 0x06, 0x09, 0x2A, 0x86, 0x48,
                  0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01},
            0x3FC + 4),
      joined({text("MMF2"), {4, 0, 0, 0}, text("!DNE!")}),
  };
  for (const bytes &file : files)
    for (size_t cut : {(size_t)1, (size_t)7, (size_t)60, file.size() / 2, file.size() - 1}) {
      // The minimum matters for the shortest fixtures: the one with the marker has 9 bytes, so a
      // cut of 60 keeps it whole.
      const bytes piece(file.begin(), file.begin() + (long)std::min(cut, file.size()));
      carve_file(concat(piece, random_bytes(700, (uint32_t)cut)), block, program_formats);
      const carve_result r = carve_file(piece, block, program_formats);
      // Rounding up allows for a carve that counts the last, partly filled block as a whole one.
      EXPECT_LE(r.size, to_blocks(piece).size());
    }
  // Every signature's first byte on random blocks.
  for (uint8_t first : {0x4D, 0x95, 0x8C, 0x85, 0xA8, 0xCA, 0x7F, 0x30})
    for (uint32_t seed = 0; seed < 24; seed++) {
      bytes image = random_bytes(4 * block, seed);
      image[0] = first;
      if (first == 0x4D)
        image[1] = 'Z';
      carve_file(image, block, program_formats);
    }
}

}  // namespace
