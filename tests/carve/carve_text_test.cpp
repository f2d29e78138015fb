/*
 * Runs the text-mode carving pass over disk images built in a temporary folder, and checks the
 * parts around it: option parsing, the choice of formats and its saved file, the statistics log
 * and the FAT folder header. Pass tests plant files at known offsets, call text_pass_over for a
 * single format, then compare the files written and the messages logged with what was planted.
 * Output names carry the 512-byte sector of the header, so a picture planted at 65536 comes out as
 * f0000128. Format lists end with an entry whose descriptor is null.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "carve/carve_options.h"
#include "carve/carve_run.h"
#include "carve/carve_stats_log.h"
#include "carve/carve_text_pass.h"
#include "carve/catalogue.h"
#include "carve/fat_unformat.h"
#include "carve/formats/formats.h"
#include "disk/io/disk_desc.h"
#include "disk/io/lists.h"
#include "disk/tables/part_desc.h"
#include "tests/carve/harness.h"
#include "tests/support/test_support.h"

using testsupport::TempDir;

namespace {

// Builds one 32-byte FAT directory entry: the 11-byte name field is filled with spaces, the name
// goes over its start without a terminator, and attribute 0x10 marks a directory. Names must fit
// in 11 characters, since the attribute byte overwrites the twelfth.
std::vector<uint8_t> entry_name(const char *name)
{
  std::vector<uint8_t> e(32, 0);
  memset(e.data(), ' ', 11);
  memcpy(e.data(), name, strlen(name));
  e[11] = 0x10;
  return e;
}

std::vector<format_enable_entry> short_list()
{
  // One entry more than FORMAT_COUNT, so that the closing entry with a null descriptor fits even
  // behind a list of all the formats.
  std::vector<format_enable_entry> list(FORMAT_COUNT + 1);
  format_list_build(FORMAT_LIST_SHORT, list.data());
  reset_format_enables_all(list.data());
  return list;
}

// Finds an entry by its exact extension, letter case included, and gives null when the list lacks
// it. Entries with a null descriptor are skipped, because the vector is longer than the short list
// it holds. The pointer leads into the vector and is good only while that vector lives unchanged.
const format_enable_entry *entry_of(const std::vector<format_enable_entry> &list, const char *extension)
{
  for (const format_enable_entry &e : list)
    if (e.descriptor != nullptr && strcmp(e.descriptor->extension, extension) == 0)
      return &e;
  return nullptr;
}

// Message callback whose user pointer must be a std::string. Texts are appended with nothing
// between them, so a test can compare a run of several messages as one string.
void collect_message(void *user, uint32_t, const char *text)
{
  static_cast<std::string *>(user)->append(text);
}

// Carves a whole image file for one format with the text-mode pass, 512-byte
// blocks; the run's messages go to `messages` when it is given.
int text_pass_over(const std::string &image, const format_descriptor *format, const carve_text_options &options,
                   const std::string &output_base, carve_text_result *result, std::string *messages = nullptr)
{
  disk_desc *disk = file_test_availability(image.c_str(), nullptr, 0);
  EXPECT_NE(disk, nullptr);
  // ASSERT_NE needs a function returning void, so the failure is recorded above and -2 makes the
  // caller's own check for 0 fail too.
  if (disk == nullptr)
    return -2;
  part_desc part = {};
  // With every other field zero, the partition covers the image from its first byte to its last.
  part.part_size = disk->disk_size;
  search_space space;
  search_space_init(&space);
  search_space_from_partition(&space, disk, &part);
  carve_run run;
  carve_run_init(&run);
  if (messages != nullptr)
    run.messages = {collect_message, messages};
  const format_descriptor *formats[] = {format};
  carve_run_set_formats(&run, formats, 1);
  carve_run_start(&run);
  const int res = carve_text_pass(disk, &part, &run, &space, 512, &options, output_base.c_str(), result);
  // Taken down in the reverse order of the set-up: run, search space, disk. The pass's return
  // value is already held in res.
  carve_run_free(&run);
  search_space_free(&space);
  disk_desc_release(disk);
  return res;
}

// Two small BMP pictures, 7254 and 5494 bytes.
bool two_pictures(const TempDir &dir, std::vector<uint8_t> *a, std::vector<uint8_t> *b)
{
  // The sizes follow from 24-bit rows padded to 4 bytes after a 54-byte header: 40 * 180 + 54 =
  // 7254 and 20 * 272 + 54 = 5494. On failure both vectors stay untouched, so callers must stop on
  // false.
  if (testsupport::run("/usr/bin/convert -size 60x40 xc:red BMP3:" + dir.file("a.bmp") +
                       " && /usr/bin/convert -size 90x20 gradient:blue-yellow BMP3:" + dir.file("b.bmp")) != 0)
    return false;
  *a = testsupport::read_file(dir.file("a.bmp"));
  *b = testsupport::read_file(dir.file("b.bmp"));
  return true;
}

}  // namespace

TEST(FatSubdirectory, OnlyADotThenDotDotOpensADirectoryAndNoListNamesIt)
{
  const format_descriptor *fatdir = get_fatdir_format();
  // The folder format is reached only through get_fatdir_format; finding it in the catalogue would
  // let the format lists name it.
  for (const format_descriptor *const *f = format_catalogue; *f != nullptr; f++)
    EXPECT_NE(*f, fatdir);
  struct Case {
    std::vector<uint8_t> block;
    bool found;
  } cases[] = {
      {carvetest::concat(entry_name("."), entry_name("..")), true},
      {carvetest::concat(entry_name("."), entry_name("DOCS")), false},
      {carvetest::concat(entry_name(".."), entry_name("..")), false},
      {entry_name("."), false},
  };
  for (const Case &c : cases) {
    const carvetest::probe_result r = carvetest::probe_header(c.block, {fatdir});
    EXPECT_EQ(r.found, c.found);
    if (r.found) {
      EXPECT_EQ(r.extension, "");
    }
  }
}

TEST(CarveOptions, KeywordsSetTheOptionsAndTheFormatChoice)
{
  carve_text_options o = {1, false, false, false, false};
  // paranoid_bf is the value 2, the level that the brute-force test below passes directly.
  EXPECT_EQ(parse_carving_options("paranoid_bf,keep_corrupted_file,mode_ext2,expert,lowmem", &o), 0);
  EXPECT_EQ(o.paranoid, 2);
  EXPECT_TRUE(o.keep_corrupted && o.mode_ext2 && o.expert && o.lowmem);
  // Parsing stops at the unknown word and returns 1. The two words before it have taken effect,
  // while the paranoid after it has not, which is why the value checked next is 0.
  EXPECT_EQ(parse_carving_options("paranoid_no,keep_corrupted_file_no,nonsense,paranoid", &o), 1);
  EXPECT_EQ(o.paranoid, 0);
  EXPECT_FALSE(o.keep_corrupted);

  std::vector<format_enable_entry> list = short_list();
  // Names and actions come in pairs applied from left to right: everything is switched off first,
  // then two formats are switched on, so exactly 2 remain enabled.
  EXPECT_EQ(parse_format_selection("everything,disable,jpg,enable,zip,enable", list.data()), 0);
  unsigned int enabled = 0;
  for (const format_enable_entry &e : list)
    enabled += e.descriptor != nullptr && e.enable != 0;
  EXPECT_EQ(enabled, 2u);
  EXPECT_EQ(entry_of(list, "jpg")->enable, 1u);
  EXPECT_EQ(parse_format_selection("nosuchformat,enable", list.data()), 1);
  EXPECT_EQ(parse_format_selection("jpg,maybe", list.data()), 1);
}

TEST(CarveOptions, CarveCfgRoundTripsAndIsLookedForInTheUsersFolder)
{
  TempDir dir;
  std::vector<format_enable_entry> list = short_list();
  ASSERT_EQ(parse_format_selection("everything,enable,jpg,disable,txt,disable", list.data()), 0);
  const std::string path = dir.file("carve.cfg");
  ASSERT_EQ(format_cfg_save_path(path.c_str(), list.data()), 0);
  std::vector<format_enable_entry> loaded = short_list();
  // Start with everything off, so that an enable of 1 seen after loading can only have come from
  // the file.
  parse_format_selection("everything,disable", loaded.data());
  ASSERT_EQ(format_cfg_load_path(path.c_str(), loaded.data()), 0);
  for (size_t i = 0; list[i].descriptor != nullptr; i++)
    EXPECT_EQ(loaded[i].enable, list[i].enable) << list[i].descriptor->extension;
  EXPECT_EQ(format_cfg_load_path(dir.file("missing.cfg").c_str(), loaded.data()), -1);

  // USERPROFILE, then HOMEPATH, then HOME as a hidden file, then the current folder.
  const char *saved_home = getenv("HOME");
  // Copied, because the setenv and unsetenv calls below may change the storage that getenv's
  // pointer leads to.
  const std::string home = saved_home != nullptr ? saved_home : "";
  unsetenv("USERPROFILE");
  unsetenv("HOMEPATH");
  // HOME is consulted only when the other two variables are unset. Pointing it at the temporary
  // folder also keeps the save below away from the user's own configuration.
  setenv("HOME", dir.path().c_str(), 1);
  EXPECT_EQ(format_cfg_path(), dir.path() + "/.carve.cfg");
  ASSERT_EQ(format_cfg_save(list.data()), 0);
  EXPECT_EQ(testsupport::read_file(dir.path() + "/.carve.cfg"), testsupport::read_file(path));
  setenv("HOMEPATH", "/h", 1);
  EXPECT_EQ(format_cfg_path(), "/h/carve.cfg");
  setenv("USERPROFILE", "/u", 1);
  EXPECT_EQ(format_cfg_path(), "/u/carve.cfg");
  unsetenv("USERPROFILE");
  unsetenv("HOMEPATH");
  unsetenv("HOME");
  EXPECT_EQ(format_cfg_path(), "carve.cfg");
  if (saved_home != nullptr)
    setenv("HOME", home.c_str(), 1);
}

// The formats a header was met for, in the array's order or by files
// recovered (ties in the array's order), with the total; and the extents no
// file took, with the headers that led to none.
TEST(CarveStatsLog, FormatsAndUnknownDataGoToTheSinkGiven)
{
  // Each pair adds up to the headers met: jpg {2, 3} reads 3/5. A format with {0, 0} gets no line.
  // In the second case bmp and png both recovered 1, so sorting leaves them in the array's order;
  // the third shows the singular "file" for a total of 1.
  struct Case {
    uint32_t bmp[2], jpg[2], png[2];  // not recovered, recovered
    const char *listed;
    const char *sorted;
  } cases[] = {
      {{0, 1}, {2, 3}, {0, 0},
       "bmp: 1/1 recovered\njpg: 3/5 recovered\nTotal: 4 files found\n\n",
       "jpg: 3/5 recovered\nbmp: 1/1 recovered\nTotal: 4 files found\n\n"},
      {{0, 1}, {0, 0}, {1, 1},
       "bmp: 1/1 recovered\npng: 1/2 recovered\nTotal: 2 files found\n\n",
       "bmp: 1/1 recovered\npng: 1/2 recovered\nTotal: 2 files found\n\n"},
      {{2, 0}, {0, 1}, {0, 0}, "bmp: 0/2 recovered\njpg: 1/1 recovered\nTotal: 1 file found\n\n",
       "jpg: 1/1 recovered\nbmp: 0/2 recovered\nTotal: 1 file found\n\n"},
  };
  for (const Case &c : cases) {
    format_stats stats[] = {{c.bmp[0], c.bmp[1], &format_bmp},
                            {c.jpg[0], c.jpg[1], &format_jpg},
                            {c.png[0], c.png[1], &format_png},
                            {0, 0, nullptr}};
    std::string listed, sorted;
    const message_sink to_listed = {collect_message, &listed}, to_sorted = {collect_message, &sorted};
    log_format_stats(stats, &to_listed);
    log_format_stats_sorted(stats, &to_sorted);
    EXPECT_EQ(listed, c.listed);
    EXPECT_EQ(sorted, c.sorted);
  }

  format_stats bmp[] = {{1, 0, &format_bmp}, {0, 0, nullptr}};
  search_space space;
  search_space_init(&space);
  // Extent ends are inclusive byte offsets: 0-1023 is sectors 0-1 and 4096-8191 is sectors 8-15,
  // hence 2 + 8 = 10 sectors in the summary.
  search_space_append(&space, 0, 1023);
  disk_extent *marked = search_space_append(&space, 4096, 8191);
  ASSERT_NE(marked, nullptr);
  // An extent remembers the header that led to no file by pointing at its statistics entry, whose
  // descriptor supplies the name logged. An extent without one is logged as (null).
  marked->header = &bmp[0];
  for (const bool saved : {false, true}) {
    std::string heard;
    const message_sink sink = {collect_message, &heard};
    // The extent passed as the second argument is the one whose line gets the "* " mark; the flag
    // for saved files changes only the last words.
    log_unknown_data(&space, marked, 512, saved, 1, &sink);
    EXPECT_EQ(heard, std::string("0-1: (null)\n* 8-15: bmp\n10 sectors contains unknown data, 1 invalid files found ") +
                         (saved ? "but saved.\n" : "and rejected.\n"));
  }
  search_space_free(&space);
}

TEST(CarveTextPass, FilesFoundAreWrittenByteExactUnderNumberedFolders)
{
  REQUIRE_TOOL("/usr/bin/convert");
  TempDir dir;
  // Two pictures at 64 KiB and 192 KiB of an image, zeros around them.
  std::vector<uint8_t> a, b;
  ASSERT_TRUE(two_pictures(dir, &a, &b));
  std::vector<uint8_t> image(512 * 1024, 0);
  std::copy(a.begin(), a.end(), image.begin() + 65536);
  std::copy(b.begin(), b.end(), image.begin() + 196608);
  testsupport::write_file(dir.file("disk.img"), image);
  // The first folder name is taken already: the files go to the next.
  ASSERT_EQ(mkdir(dir.file("out.1").c_str(), 0775), 0);

  const carve_text_options options = {1, false, false, false, false};
  carve_text_result result;
  std::string messages;
  EXPECT_EQ(text_pass_over(dir.file("disk.img"), &format_bmp, options, dir.file("out"), &result, &messages), 0);
  EXPECT_EQ(result.files_written, 2u);
  EXPECT_EQ(result.last_folder, 2u);
  EXPECT_EQ(testsupport::read_file(dir.file("out.2/f0000128.bmp")), a);
  EXPECT_EQ(testsupport::read_file(dir.file("out.2/f0000384.bmp")), b);
  // What the run says reaches the sink its caller gave it, and only that.
  EXPECT_NE(messages.find("Pass 0 +2 files\n"), std::string::npos) << messages;
  EXPECT_NE(messages.find("bmp header found at sector 384\n"), std::string::npos) << messages;
  // After each pass its statistics; after the last the bytes no file took,
  // and the statistics once more, the formats that recovered most first.
  EXPECT_NE(messages.find("Pass 0 +2 files\nbmp: 2/2 recovered\nTotal: 2 files found\n\n"), std::string::npos)
      << messages;
  // The image has 1024 sectors. The 7254-byte picture fills 15 of them (128-142) and the 5494-byte
  // one 11 (384-394), as files take whole blocks, which leaves 1024 - 26 = 998.
  const std::string closing = "STATUS_QUIT\n0-127: (null)\n143-383: (null)\n395-1023: (null)\n"
                              "998 sectors contains unknown data, 0 invalid files found and rejected.\n"
                              "bmp: 2/2 recovered\nTotal: 2 files found\n\n";
  // Stops here when the log is too short, since the subtraction below is unsigned and would wrap
  // round.
  ASSERT_GE(messages.size(), closing.size());
  EXPECT_EQ(messages.substr(messages.size() - closing.size()), closing);
}

// Camera side files and FAT folder blocks are kept no larger than such a
// thing can be (the file ends at the first block that reaches that size)
// and, found by the text-mode pass, are listed but never written.
TEST(CarveTextPass, SideFilesAndFolderBlocksStopAtTheirLargestSizeAndAreNeverWritten)
{
  std::vector<uint8_t> ctg(1024, 0);
  std::copy_n(":\\DCIM\\", 7, ctg.begin() + 1);
  // The mark at 588 lies in the second 512-byte block, so this header needs more than one block to
  // be recognised.
  std::vector<uint8_t> dsc(1024, 0);
  std::copy_n("MLT", 3, dsc.begin() + 588);
  const struct {
    const format_descriptor *format;
    std::vector<uint8_t> header;
    uint64_t size;
  } cases[] = {
      {&format_ctg, ctg, 0x1400},       // 0x121A, to the end of its block
      {&format_dsc, dsc, 0x100000},
      {get_fatdir_format(), carvetest::concat(entry_name("."), entry_name("..")), 512},
  };
  TempDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.format->description);
    // 3 MiB is beyond the largest limit in the table, so the size found comes from the format's
    // limit and not from the end of the data.
    std::vector<uint8_t> alone(3 << 20, 0);
    std::copy(c.header.begin(), c.header.end(), alone.begin());
    EXPECT_EQ(carvetest::carve_file(alone, 512, {c.format}).size, c.size);

    std::vector<uint8_t> image(256 * 1024, 0);
    std::copy(c.header.begin(), c.header.end(), image.begin() + 65536);
    testsupport::write_file(dir.file("disk.img"), image);
    std::string messages;
    carve_text_result result;
    const carve_text_options options = {1, false, false, false, false};
    ASSERT_EQ(text_pass_over(dir.file("disk.img"), c.format, options, dir.file("out"), &result, &messages), 0);
    // The newline ties the name to the start of a line, and the extension is left out because it
    // differs by format and is empty for folder blocks.
    EXPECT_NE(messages.find("\nf0000128."), std::string::npos) << messages;  // found at 64 KiB
    EXPECT_EQ(result.files_written, 0u);
    // All cases share one output base, so both a missing folder and an empty one are accepted.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.1")) && !std::filesystem::is_empty(dir.file("out.1")));
  }
}

TEST(CarveTextPass, ParanoidAndKeepCorruptedDecideWhetherAFileFailingItsCheckIsKept)
{
  REQUIRE_TOOL("/usr/bin/convert");
  TempDir dir;
  std::vector<uint8_t> a, b;
  ASSERT_TRUE(two_pictures(dir, &a, &b));
  // The cut at 4096 must lie inside the picture, or the copies below would read past its end and
  // nothing would be truncated.
  ASSERT_GT(a.size(), 4096u);
  // A whole picture at 64 KiB; the image ends 4096 bytes into a second one
  // at 128 KiB, short of the size its header gives.
  std::vector<uint8_t> image(128 * 1024 + 4096, 0);
  std::copy(b.begin(), b.end(), image.begin() + 65536);
  std::copy(a.begin(), a.begin() + 4096, image.begin() + 131072);
  testsupport::write_file(dir.file("disk.img"), image);
  const std::vector<uint8_t> truncated(a.begin(), a.begin() + 4096);
  struct Case {
    int paranoid;
    bool keep_corrupted;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    const char *closing;  // the last lines the run logs
  };
  // The image is 264 sectors long; the whole picture takes 11 and the truncated one 8. Rejecting
  // the second leaves 253, keeping both leaves 245. Without checks the whole picture also keeps
  // one block past its end and takes 12, which leaves 264 - 12 - 8 = 244. Names start with f for
  // files that passed their check and with b for the others.
  const std::vector<Case> cases = {
      // The truncated picture's header is left in the space, one invalid file.
      {1, false, {{"f0000128.bmp", b}},
       "256-263: bmp\n253 sectors contains unknown data, 1 invalid files found and rejected.\n"
       "bmp: 1/2 recovered\nTotal: 1 file found\n\n"},
      {1, true, {{"f0000128.bmp", b}, {"b0000256.bmp", truncated}},
       "\n245 sectors contains unknown data, 0 invalid files found but saved.\n"
       "bmp: 1/1 recovered\nTotal: 1 file found\n\n"},
      // Files saved unchecked are no format's recovered files.
      {0, false, {{"b0000128.bmp", b}, {"b0000256.bmp", truncated}},
       "\n244 sectors contains unknown data, 0 invalid files found and rejected.\nTotal: 0 file found\n\n"},
  };
  for (size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE(i);
    const std::string base = dir.file("out" + std::to_string(i));
    const carve_text_options options = {cases[i].paranoid, cases[i].keep_corrupted, false, false, false};
    carve_text_result result;
    std::string messages;
    EXPECT_EQ(text_pass_over(dir.file("disk.img"), &format_bmp, options, base, &result, &messages), 0);
    const std::string closing = cases[i].closing;
    EXPECT_EQ(messages.substr(messages.size() - std::min(messages.size(), closing.size())), closing) << messages;
    EXPECT_EQ(result.files_written, cases[i].files.size());
    // Counting the folder's entries catches a file that was written but is not in the table.
    EXPECT_EQ(testsupport::run_output("/usr/bin/ls " + base + ".1 | /usr/bin/wc -l"),
              std::to_string(cases[i].files.size()) + "\n");
    // A file saved without its final check ("b...") keeps the block its end was seen in.
    for (const auto &file : cases[i].files) {
      std::vector<uint8_t> written = testsupport::read_file(base + ".1/" + file.first);
      // Only an excess of up to one block is cut off, and only for b files; anything longer still
      // fails the comparison.
      if (file.first[0] == 'b' && written.size() > file.second.size() &&
          written.size() - file.second.size() <= 512)
        written.resize(file.second.size());
      EXPECT_EQ(written, file.second) << file.first;
    }
  }
}

TEST(CarveTextPass, BruteForceJoinsAPictureSplitInTwoFragmentsWithJunkBetween)
{
  REQUIRE_TOOL("/usr/bin/convert");
  TempDir dir;
  ASSERT_EQ(testsupport::run("/usr/bin/convert -seed 7 -size 200x150 plasma:fractal -quality 95 " + dir.file("p.jpg")),
            0);
  const std::vector<uint8_t> picture = testsupport::read_file(dir.file("p.jpg"));
  // Leaves more than 4096 bytes for the second fragment after the 8192 bytes of the first.
  ASSERT_GT(picture.size(), 3 * 4096u);
  // 64 KiB of zeros, the picture's first 8 KiB, 8 KiB of another file's
  // bytes, the rest of the picture, and zeros to the end.
  std::vector<uint8_t> image(65536, 0);
  image.reserve(image.size() + 8192 + picture.size());
  image.insert(image.end(), picture.begin(), picture.begin() + 8192);
  // A fixed linear congruential sequence gives the same junk in every run; bits 16-23 are used
  // because the lowest bits of such a generator repeat quickly.
  uint32_t seed = 12345;
  for (size_t i = 0; i < 8192; i++) {
    seed = seed * 1103515245u + 12345u;
    image.push_back((uint8_t)(seed >> 16));
  }
  image.insert(image.end(), picture.begin() + 8192, picture.end());
  // Adds 64 KiB and rounds up to a whole sector: a remainder of 100 adds 412 bytes, and the outer
  // modulo turns a remainder of 0 into no padding rather than 512.
  image.resize(image.size() + 65536 + (512 - image.size() % 512) % 512, 0);
  testsupport::write_file(dir.file("disk.img"), image);
  struct Case {
    int paranoid;
    uint32_t files;
  };
  // At level 1 the split picture fails its check and nothing is written; level 2 tries to join the
  // fragments and must yield the one file.
  for (const Case &c : {Case{1, 0}, Case{2, 1}}) {
    SCOPED_TRACE(c.paranoid);
    const std::string base = dir.file("out" + std::to_string(c.paranoid));
    const carve_text_options options = {c.paranoid, false, false, false, false};
    carve_text_result result;
    EXPECT_EQ(text_pass_over(dir.file("disk.img"), &format_jpg, options, base, &result), 0);
    EXPECT_EQ(result.files_written, c.files);
    if (c.files == 1) {
      // The file is named after the sector of its first fragment and must equal the source
      // picture, with none of the junk between.
      EXPECT_EQ(testsupport::read_file(base + ".1/f0000128.jpg"), picture);
    }
  }
}
