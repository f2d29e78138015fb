/*
 * Checks the session file that lets a carve go on later. One test saves a search space with its
 * settings, compares the text, then loads it again and parses the option string into choices. The
 * other gives the loader damaged, random and missing files, and the writer paths it cannot write
 * to. The loader fills a search space the caller has initialised and hands back two strings the
 * caller must free.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "carve/carve_session.h"
#include "tests/support/test_support.h"

using testsupport::TempDir;

namespace {

std::vector<std::pair<uint64_t, uint64_t>> extents_of(const search_space *space)
{
  std::vector<std::pair<uint64_t, uint64_t>> out;
  // The list is a ring and its head holds no extent, so an empty space gives an empty vector.
  for (const disk_extent *e = space->next; e != space; e = e->next)
    out.emplace_back(e->start, e->end);
  return out;
}

void record_enable(const char *extension, bool enabled, void *user)
{
  (*static_cast<std::map<std::string, bool> *>(user))[extension] = enabled;
}

}  // namespace

TEST(CarveSession, WrittenMidScanReadsBackTheSameSpaceAndChoices)
{
  TempDir dir;
  const std::string path = dir.file("carve.ses");
  search_space space;
  search_space_init(&space);
  // Ends are inclusive, and bounds lie on sector edges because the file stores sector numbers: the
  // second extent is written as 6152-10239.
  search_space_append(&space, 1 << 20, (2 << 20) - 1);
  search_space_append(&space, (3 << 20) + 4096, (5 << 20) - 1);
  search_space_append(&space, 10 << 20, (10 << 20) + 511);
  const carve_session_format formats[] = {{"jpg", true}, {"png", false}, {"txt", true}};
  carve_session_settings settings{"/dev/sdb", "partition_i386", 2, 4096, formats, 3, 1, false, false, false, false,
                                  true};
  // The last argument is where the scan stands: byte 3162112, sector 6176, inside the second
  // extent. Only that extent's line carries it after the colon, and loading does not shorten the
  // extent by it.
  ASSERT_EQ(session_save_to_path(path.c_str(), &settings, 512, &space, (3 << 20) + 4 * 4096), 0);

  const std::vector<uint8_t> bytes = testsupport::read_file(path);
  const std::string text(bytes.begin(), bytes.end());
  const std::string options =
      "partition_i386,2,blocksize,4096,fileopt,jpg,enable,png,disable,txt,enable,options,paranoid,"
      "keep_corrupted_file_no,freespace,search,inter";
  const size_t body = text.find('\n') + 1;
  EXPECT_EQ(text[0], '#');
  EXPECT_EQ(text.substr(body, text.find('\0') - body),
            "/dev/sdb " + options + "\n2048-4095:0\n6152-10239:6176\n20480-20480:0\n");
  EXPECT_EQ(bytes.size() - text.find('\0'), (size_t)CARVE_SESSION_PADDING);

  search_space loaded;
  search_space_init(&loaded);
  char *device = nullptr;
  char *read_options = nullptr;
  ASSERT_EQ(session_load_from_path(path.c_str(), 512, &device, &read_options, &loaded), 0);
  EXPECT_STREQ(device, "/dev/sdb");
  EXPECT_EQ(read_options, options);
  EXPECT_EQ(extents_of(&loaded), extents_of(&space));

  std::map<std::string, bool> enables;
  // These start out different from what was saved, so the checks below pass only if the parser
  // sets them.
  carve_session_choices choices{record_enable, &enables, 512, false, false};
  session_parse_options(read_options, &choices);
  EXPECT_EQ(enables, (std::map<std::string, bool>{{"jpg", true}, {"png", false}, {"txt", true}}));
  EXPECT_EQ(choices.block_size, 4096u);
  EXPECT_TRUE(choices.block_size_given);
  EXPECT_TRUE(choices.free_space);
  free(device);
  free(read_options);
  search_space_free(&loaded);
  search_space_free(&space);
}

TEST(CarveSession, DamagedOrMissingSessionsAndFailedWrites)
{
  TempDir dir;
  // Without the '#' the load fails; a bad line is just dropped. In the third case 1-2:1 gives
  // bytes 512 to 1535 and 3-3 gives 1536 to 2047, kept apart though they touch. In the last,
  // sector 2^55 - 1 ends where the next byte would be 2^64, too large for a uint64_t.
  const struct {
    const char *name;
    std::string text;
    int result;
    std::vector<std::pair<uint64_t, uint64_t>> extents;
  } cases[] = {
      {"no mark", "1-2\n", -1, {}},
      {"empty", "", -1, {}},
      {"bad lines", "#1\n/dev/x a,blocksize,512,inter\n5-3\nabc\n99999999999999999999-1\n1-2:1\n3-3\r7-",
       0, {{512, 1535}, {1536, 2047}}},
      {"last sector too far", "#1\nd o\n0-36028797018963967\n", 0, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("s.ses");
    testsupport::write_file(path, c.text);
    search_space space;
    search_space_init(&space);
    char *device = nullptr;
    char *options = nullptr;
    EXPECT_EQ(session_load_from_path(path.c_str(), 512, &device, &options, &space), c.result);
    EXPECT_EQ(extents_of(&space), c.extents);
    free(device);
    free(options);
    search_space_free(&space);
  }
  for (uint32_t seed = 1; seed <= 20; seed++) {
    const std::string path = dir.file("random.ses");
    std::vector<uint8_t> bytes = testsupport::random_bytes(4096, seed);
    // Gets the noise past the check for the mark, so that the line parsing sees it.
    bytes[0] = '#';
    testsupport::write_file(path, bytes);
    search_space space;
    search_space_init(&space);
    char *device = nullptr;
    char *options = nullptr;
    session_load_from_path(path.c_str(), 512, &device, &options, &space);
    carve_session_choices choices{nullptr, nullptr, 0, false, false};
    session_parse_options(options, &choices);
    free(device);
    free(options);
    search_space_free(&space);
  }

  search_space none;
  search_space_init(&none);
  char *device = nullptr;
  char *options = nullptr;
  EXPECT_EQ(session_load_from_path(dir.file("missing.ses").c_str(), 512, &device, &options, &none), -1);
  const carve_session_settings settings{"d", "partition_none", 1, 512, nullptr, 0, 0, true, true, true, true, false};
  EXPECT_EQ(session_save_to_path(dir.file("no/such/folder/carve.ses").c_str(), &settings, 512, &none, 0), -1);
  // /dev/full can be opened but refuses the data, so this error appears only on writing, while the
  // missing folder already fails on opening.
  EXPECT_EQ(session_save_to_path("/dev/full", &settings, 512, &none, 0), -1);
}
