/*
 * Checks which CAD files the carver recognises and where it ends them. Helpers build files in
 * memory, and the table tests list them with the expected extension and size, then pass the table
 * on with the data that follows each file. A null extension means that no header may be
 * recognised; an extension with size 0 means that the file was begun but refused at its end.
 * Formats with no end of their own need another header behind them, the others must find their
 * size by themselves. A last test feeds in damaged headers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "carve/catalogue.h"
#include "tests/carve/carve_table.h"
#include "tests/carve/harness.h"
#include "tests/carve/le_writer.h"
#include "tests/support/test_support.h"

using namespace carvetest;
using testsupport::random_bytes;

namespace {

const char *const ADMESH = "/usr/bin/admesh";
const char *const PYTHON = "/usr/bin/python3";

// Each test passes the whole set, so a case with a null extension fails if any of these formats
// claims it, not just the one it imitates.
const format_set cad_formats = {&format_amd, &format_asm, &format_blend, &format_drw, &format_dwg, &format_dxf,
                                &format_frm, &format_mb,  &format_mcd,   &format_mfg, &format_mk5, &format_prt,
                                &format_skd, &format_skp, &format_stl,   &format_tph};

// The header of another drawing, which ends one that has no end of its own.
bytes next_file()
{
  return padded(text("AutoSketch drawing database\r\n"), 4096);
}

bytes utf16(const std::string &s)
{
  bytes out;
  // The cast stops sign extension where char is signed: 0xE9 must give the unit 0x00E9, not
  // 0xFFE9.
  for (char c : s)
    put16(out, (uint8_t)c);
  return out;
}

TEST(CadFormats, DrawingsWithoutSizeEndAtTheNextHeader)
{
  // The last of the four bytes placed at 28 sits at 31. The refused mk5 case changes only that
  // one, from 0x46 to 0x47.
  const bytes mk5 = at({0x36, 0xFF, 0xFF, 0xFF}, 28, {0x00, 0x40, 0x1C, 0x46});
  const bytes mcd = at(bytes(14, 0), 14, text("VectorWorks"));
  bytes skp = {0xFF, 0xFE, 0xFF, 0x0E};
  append(skp, utf16("SketchUp Model"));
  const bytes maya_plugin = at(text("FOR4"), 8, text("MPLEFOR4"));
  // The refused AC1015 has zeros at 6 to 9 and a 1 at 10, so the check must look at all five bytes
  // after the version. In the Licom-APS cases the version picks the extension: 1.20 gives amd and
  // 1.19 atd, and for tool files 1.10 gives amt and 1.08 att.
  const std::vector<carve_case> cases = {
      {"dwg AC1012", padded(at(text("AC1012"), 6, bytes(5, 0)), 2048), "dwg", 2048},
      {"dwg AC1013", padded(at(text("AC1013"), 6, bytes(5, 0)), 2048), "dwg", 2048},
      {"dwg AC1014", padded(at(text("AC1014"), 6, bytes(5, 0)), 2048), "dwg", 2048},
      {"dwg AC1015", padded(at(text("AC1015"), 6, bytes(5, 0)), 2048), "dwg", 2048},
      {"dwg AC1018", padded(at(text("AC1018"), 6, bytes(5, 0)), 2048), nullptr, 0},
      {"dwg AC1015 without zeros", padded(at(text("AC1015"), 6, {0, 0, 0, 0, 1}), 2048), nullptr, 0},
      {"mk5", padded(mk5, 1536), "mk5", 1536},
      {"mk5 without its mark", padded(at(mk5, 31, {0x47}), 1536), nullptr, 0},
      {"mcd", padded(mcd, 1536), "mcd", 1536},
      {"mcd with a non-zero first byte", padded(at(mcd, 0, {1}), 1536), nullptr, 0},
      {"skp", padded(skp, 2560), "skp", 2560},
      {"skd", padded(text("AutoSketch drawing database\r\n"), 1024), "skd", 1024},
      {"maya plug-in", padded(maya_plugin, 1024), "mp", 1024},
      {"alphacam drawing", padded(text("Licom-APS File V1.20"), 1024), "amd", 1024},
      {"alphacam drawing 1.19", padded(text("Licom-APS File V1.19"), 1024), "atd", 1024},
      {"alphacam tool 1.08", padded(text("Licom-APS Tool File V1.08"), 1024), "att", 1024},
      {"alphacam tool 1.10", padded(text("Licom-APS Tool File V1.10"), 1024), "amt", 1024},
  };
  expect_carved(cases, next_file(), cad_formats);
}

// A Pro/ENGINEER file of `kind` with the trailer at the given places.
bytes ugc_file(const std::string &kind, std::initializer_list<size_t> trailers, size_t length)
{
  // The word after #UGC:2 decides the extension. Padding comes first, so the trailers overwrite
  // filler and the length stays as asked while they fit inside it.
  bytes file = padded(text("#UGC:2 " + kind + " 1234 590 3 1 1 15 2200 2002230 000000ab \n"), length);
  for (size_t offset : trailers)
    file = at(file, offset, text("#END_OF_UGC"));
  return file;
}

TEST(CadFormats, ProEngineerFilesEndAfterTheirLastTrailer)
{
  // A file ends 23 bytes after the start of its last trailer, 11 of them the text itself: 1000
  // gives 1023. With trailers at 300 and 2500 the answer is 2523, which a search stopping at the
  // first would miss.
  const std::vector<carve_case> cases = {
      {"prt", ugc_file("PART", {1000}, 1536), "prt", 1023},
      {"prt with two trailers", ugc_file("PART", {300, 2500}, 3072), "prt", 2523},
      {"asm", ugc_file("ASSEMBLY", {700}, 1024), "asm", 723},
      {"drw", ugc_file("DRAWING", {700}, 1024), "drw", 723},
      {"frm", ugc_file("DWGFORM", {700}, 1024), "frm", 723},
      {"mfg", ugc_file("MFG_ASSEM", {700}, 1024), "mfg", 723},
      {"tph", ugc_file("MFG_TOOL_PATH", {700}, 1024), "tph", 723},
      {"prt without trailer", ugc_file("PART", {}, 1024), "prt", 0},
  };
  expect_carved(cases, next_file(), cad_formats);
  // A trailer in the carved data's last bytes keeps no byte past them.
  const bytes last = ugc_file("PART", {1010}, 1024);
  // 1010 + 23 would be 1033, nine bytes more than there are, so the size has to stop at 1024.
  const carve_result r = carve_file(last, 512, cad_formats);
  EXPECT_EQ(r.size, 1024u);
}

bytes stl_header(const std::string &header, uint32_t count)
{
  bytes file = text(header);
  // The filler must be spaces: in the size tests, a single x at offset 70 gets the file refused.
  file.resize(80, ' ');
  put32(file, count);
  return file;
}

// Binary STL: an 80-byte header, the count, 50 bytes per triangle.
bytes stl_file(const std::string &header, uint32_t triangles)
{
  bytes file = stl_header(header, triangles);
  // Without the cast the product would be computed in 32 bits and wrap for large counts.
  append(file, random_bytes((size_t)triangles * 50, triangles));
  return file;
}

// A Maya scene: FOR4, its big-endian size, the kind, then the chunk's data.
bytes maya_file(const std::string &kind, uint32_t size_field, size_t length)
{
  bytes file = text("FOR4");
  // The field leaves out the first 8 bytes, so a file of 3000 carries 2992. `length` is separate,
  // so a file can hold more or less than it claims.
  append(file, be32(size_field));
  append(file, text(kind));
  return padded(file, length);
}

TEST(CadFormats, SizesFromHeaders)
{
  // A mesh takes 84 + 50 * 1000 = 50084 bytes. The 3000-byte mb is padded to 4096, so its tail
  // must be cut off. A field of 100000 cannot be met before the next header at 4096, and
  // 0xFFFFFFF0 is -16 when read as signed; both files are refused, not kept at the length reached.
  const std::vector<carve_case> cases = {
      {"stl 1000 triangles", stl_file("solid part", 1000), "stl", 50084},
      {"stl no triangles", stl_file("solid empty", 0), "stl", 84},
      {"stl without spaces at 64", at(stl_file("solid part", 10), 70, text("x")), nullptr, 0},
      {"ascii stl", padded(text("solid cube\n  facet normal 0 0 1\n    outer loop\n      vertex 0 0 0\n"), 1024),
       nullptr, 0},
      {"mb", maya_file("MayaFOR4", 3000 - 8, 4096), "mb", 3000},
      {"mb upper case", maya_file("MAYAFOR4", 700 - 8, 1024), "mb", 700},
      {"mb never reaching its size", maya_file("MayaFOR4", 100000, 4096), "mb", 0},
      {"mb negative size", maya_file("MayaFOR4", 0xFFFFFFF0, 4096), "mb", 0},
  };
  expect_carved(cases, next_file(), cad_formats);
}

// A Blender file: the head, then blocks of `lengths` bytes, then ENDB.
bytes blend_file(char pointers, char order, std::initializer_list<std::pair<std::string, uint32_t>> blocks,
                 bool end = true)
{
  const bool big_endian = order == 'V';
  // Sets the size of a block head: 4 + 4 + 8 + 8 = 24 bytes for '-', and 4 + 4 + 4 + 8 = 20 for
  // any other mark.
  const size_t pointer = pointers == '-' ? 8 : 4;
  bytes file = text(std::string("BLENDER") + pointers + order + "279");
  auto head = [&](const std::string &code, uint32_t length) {
    append(file, text(code));
    if (big_endian)
      append(file, be32(length));
    else
      put32(file, length);
    // Non-zero filler, so a length read from the wrong place comes out as 0x5C5C5C5C or
    // 0x01010101, far past the end, and not as a harmless 0.
    append(file, bytes(pointer, 0x5C));
    append(file, bytes(8, 0x01));
  };
  for (const auto &block : blocks) {
    head(block.first, block.second);
    append(file, random_bytes(block.second, block.second));
  }
  // ENDB has a full head but no data, so it still adds 24 or 20 bytes to the size.
  if (end)
    head("ENDB", 0);
  return file;
}

TEST(CadFormats, BlenderBlockChain)
{
  const bytes le64 = blend_file('-', 'v', {{"REND", 72}, {"GLOB", 1200}, {"DATA", 40}, {"DNA1", 3000}});
  const bytes le32 = blend_file('_', 'v', {{"REND", 72}, {"GLOB", 1200}});
  const bytes be32_file = blend_file('_', 'V', {{"REND", 72}, {"GLOB", 1200}, {"DNA1", 700}});
  // In the wrong byte order 0x1234 reads as 0x34120000, so this case passes only if the V mark is
  // obeyed.
  const bytes be64 = blend_file('-', 'V', {{"REND", 0x1234}});
  // The last block claims more data than was carved.
  const bytes no_end = blend_file('-', 'v', {{"REND", 72}, {"GLOB", 100000}}, false);
  // Each sum is the 12-byte file head, the block heads, their data and the head of ENDB; the first
  // comes to 4444.
  const std::vector<carve_case> cases = {
      {"little-endian 64-bit", le64, "blend", 12 + 4 * 24 + 72 + 1200 + 40 + 3000 + 24},
      {"little-endian 32-bit", le32, "blend", 12 + 2 * 20 + 72 + 1200 + 20},
      {"big-endian 32-bit", be32_file, "blend", 12 + 3 * 20 + 72 + 1200 + 700 + 20},
      {"big-endian 64-bit", be64, "blend", 12 + 24 + 0x1234 + 24},
      {"no end block", no_end, "blend", 0},
      {"pointer mark neither _ nor -", at(le64, 7, text("=")), nullptr, 0},
  };
  expect_carved(cases, junk(8192, 7), cad_formats);
}

// A DXF text of about `filler` bytes whose lines end with `newline`.
bytes dxf_file(const std::string &first, size_t filler, const std::string &newline)
{
  std::string body = first + newline + "  2" + newline + "ENTITIES" + newline;
  // With line feeds each turn adds six bytes, so the body can pass `filler` by a few.
  while (body.size() < filler)
    body += "  8" + newline + "0" + newline;
  body += "  0" + newline + "ENDSEC" + newline + "  0" + newline + "EOF" + newline;
  return text(body);
}

TEST(CadFormats, DxfEndsAfterItsEofLine)
{
  const bytes lf = dxf_file("  0\nSECTION", 3000, "\n");
  const bytes crlf = dxf_file("  0\r\nSECTION", 3000, "\r\n");
  const bytes dxflib = dxf_file("999\ndxflib 3.17.0\n  0\nSECTION", 700, "\n");
  const bytes dxflib_crlf = dxf_file("999\r\ndxflib 3.17.0\r\n  0\r\nSECTION", 700, "\r\n");
  // "\nEOF" split by a block boundary, with no line break after it: a
  // comment's length moves it there.
  bytes split;
  // Each turn makes the comment one letter longer and rebuilds the text, until it has 1026 bytes,
  // 2 * 512 + 2. Then the line feed and the E close one block and "OF" opens the next. The empty
  // string has remainder 0, so the loop does start.
  for (size_t n = 0; split.size() % 512 != 2; n++) {
    split = dxf_file("  0\nSECTION\n999\n" + std::string(n, 'c'), 900, "\n");
    split.pop_back();
  }
  const std::vector<carve_case> cases = {
      {"line feeds", lf, "dxf", lf.size()},
      {"carriage returns and line feeds", crlf, "dxf", crlf.size()},
      {"dxflib comment", dxflib, "dxf", dxflib.size()},
      {"dxflib comment, CRLF", dxflib_crlf, "dxf", dxflib_crlf.size()},
      {"EOF across two blocks", split, "dxf", split.size()},
      {"other writer's comment", dxf_file("999\ndxfrw 0.6.3\n  0\nSECTION", 700, "\n"), nullptr, 0},
  };
  expect_carved(cases, junk(4096, 7), cad_formats);
}

TEST(CadFormats, MeshesAndDrawingsFromTools)
{
  REQUIRE_TOOL(ADMESH);
  testsupport::TempDir dir;
  // 1000 triangles written as text, turned into a binary mesh by the tool.
  std::string mesh = "solid strip\n";
  for (int i = 0; i < 1000; i++) {
    const std::string x = std::to_string(i);
    mesh += " facet normal 0 0 1\n  outer loop\n   vertex " + x + " 0 0\n   vertex " + x + ".5 1 0\n   vertex " + x +
            " 1 0\n  endloop\n endfacet\n";
  }
  mesh += "endsolid strip\n";
  testsupport::write_file(dir.file("strip.stl"), mesh);
  // -c turns off the tool's checks and repairs, so that no triangle is dropped; the size asserted
  // below, 84 + 50 * 1000, confirms it.
  ASSERT_EQ(testsupport::run(std::string(ADMESH) + " -c -b " + dir.file("bin.stl") + " -a " + dir.file("text.stl") +
                             " --write-dxf=" + dir.file("mesh.dxf") + " " + dir.file("strip.stl") + " > /dev/null"),
            0);
  bytes binary = testsupport::read_file(dir.file("bin.stl"));
  ASSERT_EQ(binary.size(), 50084u);
  // The tool names itself in the header; CAD programs that write "solid"
  // pad their header with spaces, which the check looks for.
  bytes named = binary;
  std::string header = "solid strip";
  header.resize(80, ' ');
  memcpy(named.data(), header.data(), 80);
  std::vector<carve_case> cases = {
      {"binary stl", named, "stl", 50084},
      {"binary stl with the tool's header", binary, nullptr, 0},
      {"text stl", testsupport::read_file(dir.file("text.stl")), nullptr, 0},
      {"tool's dxf with its own comment", testsupport::read_file(dir.file("mesh.dxf")), nullptr, 0},
  };
  // ezdxf is optional: without Python or the module this one case is left out and the others still
  // run.
  if (testsupport::have_tool(PYTHON) &&
      testsupport::run(std::string(PYTHON) + " -c 'import ezdxf' 2> /dev/null") == 0) {
    ASSERT_EQ(testsupport::run(std::string(PYTHON) +
                               " -c 'import ezdxf, sys\n"
                               "d = ezdxf.new(\"R2010\")\n"
                               "m = d.modelspace()\n"
                               "[m.add_line((i, 0), (i, 1)) for i in range(50)]\n"
                               "d.saveas(sys.argv[1])' " +
                               dir.file("lines.dxf")),
              0);
    const bytes dxf = testsupport::read_file(dir.file("lines.dxf"));
    cases.push_back({"ezdxf drawing", dxf, "dxf", dxf.size()});
  }
  expect_carved(cases, junk(4096, 7), cad_formats);
}

// Truncated copies and random bytes behind every header: under the sanitizers
// nothing may read outside the data.
TEST(CadFormats, DamagedInputIsSafe)
{
  // Some fields are picked to overflow 32-bit sums: 0xFFFFFFF0 plus a block head, 0x7FFFFFFF + 8
  // as a signed size, 84 + 50 * 0xFFFFFFFF for the mesh. A header added here needs at least 9
  // bytes, because the loop below cuts at 9 without asking.
  const std::vector<bytes> headers = {
      blend_file('-', 'v', {{"REND", 72}, {"GLOB", 1200}}),
      // A block length near 4 GiB in the first head (at 12, length at 16).
      at(blend_file('_', 'V', {{"REND", 16}}), 16, be32(0xFFFFFFF0)),
      dxf_file("  0\r\nSECTION", 600, "\r\n"),
      ugc_file("PART", {500}, 600),
      maya_file("MayaFOR4", 0x7FFFFFFF, 100),
      stl_header("solid x", 0xFFFFFFFF),
      text("Licom-APS Tool File "),
  };
  for (const bytes &header : headers)
    for (size_t cut : {(size_t)1, (size_t)9, header.size() / 2, header.size() - 1}) {
      const bytes piece(header.begin(), header.begin() + (long)cut);
      // With noise behind it, a cut field is completed by random bytes; alone, the data stops in
      // the middle of it.
      expect_carved_inside(concat(piece, random_bytes(700, (uint32_t)cut)), 512, cad_formats);
      expect_carved_inside(piece, 512, cad_formats);
    }
  for (uint32_t seed = 0; seed < 20; seed++) {
    bytes data = random_bytes(4096, seed);
    // Odd seeds take the little-endian form with 8-byte pointers, even ones the big-endian form
    // with 4. Copying nine bytes leaves out the string's closing zero.
    memcpy(data.data(), seed % 2 ? "BLENDER-v" : "BLENDER_V", 9);
    expect_carved_inside(data, 512, cad_formats);
  }
}

}  // namespace
