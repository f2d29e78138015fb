#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "carve/carve_options.h"
#include "carve/carve_run.h"
#include "carve/carve_text_pass.h"
#include "carve/catalogue.h"
#include "carve/fat_unformat.h"
#include "carve/formats/formats.h"
#include "disk/disk_desc.h"
#include "disk/lists.h"
#include "disk/part_desc.h"
#include "tests/carve/harness.h"
#include "tests/support/test_support.h"

using testsupport::TempDir;

namespace {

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
  std::vector<format_enable_entry> list(FORMAT_COUNT + 1);
  format_list_build(FORMAT_LIST_SHORT, list.data());
  reset_format_enables_all(list.data());
  return list;
}

const format_enable_entry *entry_of(const std::vector<format_enable_entry> &list, const char *extension)
{
  for (const format_enable_entry &e : list)
    if (e.descriptor != nullptr && strcmp(e.descriptor->extension, extension) == 0)
      return &e;
  return nullptr;
}

}  // namespace

TEST(FatSubdirectory, OnlyADotThenDotDotOpensADirectoryAndNoListNamesIt)
{
  const format_descriptor *fatdir = get_fatdir_format();
  EXPECT_STREQ(fatdir->description, "FAT subdirectory");
  EXPECT_EQ(fatdir->max_filesize, 1u);
  EXPECT_EQ(fatdir->recover, 0u);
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
    if (r.found)
      EXPECT_EQ(r.extension, "");
  }
}

TEST(CarveOptions, KeywordsSetTheOptionsAndTheFormatChoice)
{
  carve_text_options o = {1, false, false, false, false};
  EXPECT_EQ(parse_carving_options("paranoid_bf,keep_corrupted_file,mode_ext2,expert,lowmem", &o), 0);
  EXPECT_EQ(o.paranoid, 2);
  EXPECT_TRUE(o.keep_corrupted && o.mode_ext2 && o.expert && o.lowmem);
  EXPECT_EQ(parse_carving_options("paranoid_no,keep_corrupted_file_no,nonsense,paranoid", &o), 1);
  EXPECT_EQ(o.paranoid, 0);
  EXPECT_FALSE(o.keep_corrupted);

  std::vector<format_enable_entry> list = short_list();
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
  parse_format_selection("everything,disable", loaded.data());
  ASSERT_EQ(format_cfg_load_path(path.c_str(), loaded.data()), 0);
  for (size_t i = 0; list[i].descriptor != nullptr; i++)
    EXPECT_EQ(loaded[i].enable, list[i].enable) << list[i].descriptor->extension;
  EXPECT_EQ(format_cfg_load_path(dir.file("missing.cfg").c_str(), loaded.data()), -1);

  // USERPROFILE, then HOMEPATH, then HOME as a hidden file, then the current folder.
  const char *saved_home = getenv("HOME");
  const std::string home = saved_home != nullptr ? saved_home : "";
  unsetenv("USERPROFILE");
  unsetenv("HOMEPATH");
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

TEST(CarveTextPass, FilesFoundAreWrittenByteExactUnderNumberedFolders)
{
  REQUIRE_TOOL("/usr/bin/convert");
  TempDir dir;
  // Two pictures at 64 KiB and 192 KiB of an image, zeros around them.
  ASSERT_EQ(testsupport::run("/usr/bin/convert -size 60x40 xc:red BMP3:" + dir.file("a.bmp") +
                             " && /usr/bin/convert -size 90x20 gradient:blue-yellow BMP3:" + dir.file("b.bmp")),
            0);
  const std::vector<uint8_t> a = testsupport::read_file(dir.file("a.bmp"));
  const std::vector<uint8_t> b = testsupport::read_file(dir.file("b.bmp"));
  std::vector<uint8_t> image(512 * 1024, 0);
  std::copy(a.begin(), a.end(), image.begin() + 65536);
  std::copy(b.begin(), b.end(), image.begin() + 196608);
  testsupport::write_file(dir.file("disk.img"), image);
  // The first folder name is taken already: the files go to the next.
  ASSERT_EQ(mkdir(dir.file("out.1").c_str(), 0775), 0);

  disk_desc *disk = file_test_availability(dir.file("disk.img").c_str(), 0, nullptr, 0);
  ASSERT_NE(disk, nullptr);
  part_desc part = {};
  part.part_size = disk->disk_size;
  search_space space;
  search_space_init(&space);
  search_space_from_partition(&space, disk, &part);
  carve_run run;
  carve_run_init(&run, nullptr);
  const format_descriptor *formats[] = {&format_bmp};
  carve_run_set_formats(&run, formats, 1);
  carve_run_start(&run);
  carve_text_options options = {1, false, false, false, false};
  carve_text_result result;
  EXPECT_EQ(carve_text_pass(disk, &part, &run, &space, 512, &options, dir.file("out").c_str(), &result), 0);
  EXPECT_EQ(run.user, nullptr);
  carve_run_free(&run);
  search_space_free(&space);
  disk_desc_release(disk);

  EXPECT_EQ(result.files_written, 2u);
  EXPECT_EQ(result.last_folder, 2u);
  EXPECT_EQ(testsupport::read_file(dir.file("out.2/f0000128.bmp")), a);
  EXPECT_EQ(testsupport::read_file(dir.file("out.2/f0000384.bmp")), b);
}
