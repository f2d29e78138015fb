/*
 * Pins down which formats the full, short and picture lists hold and in what order, and which of
 * them a carving run keeps statistics for. The helpers turn lists and statistics arrays, both
 * ended by a null descriptor, into vectors of extensions, so that a failed comparison prints
 * names. A run has to be initialised, given a list and a partition size, and started before its
 * statistics can be read, and is freed afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "carve/carve_run.h"
#include "carve/catalogue.h"
#include "carve/search_space.h"
#include "carve/signature.h"

namespace {

// Walks to the entry with a null descriptor, which the list must have, and keeps order and letter
// case. The strings are copies.
std::vector<std::string> extensions(const format_enable_entry *list)
{
  std::vector<std::string> result;
  for (; list->descriptor != nullptr; list++)
    result.push_back(list->descriptor->extension);
  return result;
}

std::vector<std::string> stats_extensions(const format_stats *stats)
{
  std::vector<std::string> result;
  for (; stats->descriptor != nullptr; stats++)
    result.push_back(stats->descriptor->extension);
  return result;
}

std::vector<std::string> extensions(format_list_kind kind)
{
  // The extra entry leaves room for the null descriptor that the overload above stops at.
  std::vector<format_enable_entry> list(FORMAT_COUNT + 1);
  format_list_build(kind, list.data());
  return extensions(list.data());
}

unsigned int stats_count(format_list_kind kind, uint64_t partition_size)
{
  carve_run run;
  carve_run_init(&run);
  carve_run_choose_list(&run, kind, partition_size);
  // Counted before the run is freed, since the statistics array comes from the run.
  const unsigned int count = (unsigned int)stats_extensions(carve_run_start(&run)).size();
  carve_run_free(&run);
  return count;
}

TEST(Catalogue, ListsHoldTheirFormatsInCatalogueOrder)
{
  const std::vector<std::string> full = extensions(FORMAT_LIST_FULL);
  ASSERT_EQ(full.size(), 176u);
  EXPECT_EQ(extensions(FORMAT_LIST_SHORT).size(), 132u);
  const std::vector<std::string> pictures = {"blend", "bmp", "cam", "crw", "ctg", "gif", "ico",
                                             "jpg",   "mrw", "orf", "png", "psd", "psp", "raf",
                                             "raw",   "spe", "tif", "wnk", "x3f", "xcf", "xv"};
  EXPECT_EQ(extensions(FORMAT_LIST_PICTURES), pictures);

  // The order is not alphabetical and letter case tells formats apart.
  const std::vector<std::string> head = {"7z", "DB", "a", "abcdp", "accdb", "ace", "ab"};
  EXPECT_EQ(std::vector<std::string>(full.begin(), full.begin() + 7), head);
  const std::vector<std::string> middle = {"sib", "SIT", "skd", "skp", "sp3", "spe", "spf", "sav",
                                           "sqlite", "sqm", "stl", "sit", "swf", "tar"};
  auto at = std::find(full.begin(), full.end(), "sib");
  ASSERT_NE(at, full.end());
  EXPECT_EQ(std::vector<std::string>(at, at + (long)middle.size()), middle);
  EXPECT_EQ(full.back(), "zip");

  // Every short and picture entry is a full entry, in the same relative order.
  for (format_list_kind list : {FORMAT_LIST_SHORT, FORMAT_LIST_PICTURES}) {
    // position carries over from one entry to the next and never moves back. An entry that stands
    // earlier in the full list than its predecessor therefore drives it to the end, and the check
    // below fails.
    size_t position = 0;
    for (const std::string &ext : extensions(list)) {
      while (position < full.size() && full[position] != ext)
        position++;
      EXPECT_LT(position, full.size()) << ext;
    }
  }
  const std::vector<std::string> short_list = extensions(FORMAT_LIST_SHORT);
  // The short list is the full one minus these 44.
  const std::vector<std::string> not_short = {
      "a",   "abcdp", "ahn", "aif", "all", "als",  "atd", "bkf", "blend", "djv",    "dump", "edb", "fbk", "hr9", "indd",
      "kdb", "ldf",   "m2ts", "mcd", "mrw", "njx", "pcap", "pfx", "rpm",  "ses",    "sib",  "skd", "skp", "sp3", "sav",
      "sqlite", "sit", "tax", "tib", "tph", "tz",  "wks",  "wnk", "x3f",  "xcf",    "xm",   "xsv", "xpt", "xv"};
  // Filtering the full list keeps its order, so the comparison proves both the contents and the
  // order: 176 - 44 = 132 entries.
  std::vector<std::string> expected_short;
  for (const std::string &ext : full)
    if (std::find(not_short.begin(), not_short.end(), ext) == not_short.end())
      expected_short.push_back(ext);
  EXPECT_EQ(short_list, expected_short);
  // Both sit and SIT are tried because they are separate formats: only the upper-case one is in
  // the short list.
  for (const char *left_out : {"a", "sit", "tar", "xv", "SIT"}) {
    const bool listed = std::find(short_list.begin(), short_list.end(), left_out) != short_list.end();
    EXPECT_EQ(listed, std::string(left_out) == "tar" || std::string(left_out) == "SIT") << left_out;
  }
}

TEST(Catalogue, StatisticsLeaveOutDisabledAndLargePartitionTextFormats)
{
  const uint64_t four_gib = 0x100000000ULL;
  // The picture list holds none of the formats that are left out, so all 21 stay even on a large
  // partition.
  EXPECT_EQ(stats_count(FORMAT_LIST_PICTURES, four_gib + 1), 21u);
  // Two of the 132 short entries are left out at either size. A partition of exactly 4 GiB does
  // not yet count as large; one byte more drops two others, so 130 becomes 128. The full list goes
  // from 174 to 172 in the same way.
  EXPECT_EQ(stats_count(FORMAT_LIST_SHORT, four_gib), 130u);
  EXPECT_EQ(stats_count(FORMAT_LIST_SHORT, four_gib + 1), 128u);
  EXPECT_EQ(stats_count(FORMAT_LIST_FULL, four_gib), 174u);
  EXPECT_EQ(stats_count(FORMAT_LIST_FULL, four_gib + 1), 172u);

  carve_run run;
  carve_run_init(&run);
  carve_run_choose_list(&run, FORMAT_LIST_FULL, four_gib + 1);
  const std::vector<std::string> enabled = stats_extensions(carve_run_start(&run));
  for (const char *off : {"dbf", "dta", "txt", "tx?"})
    EXPECT_EQ(std::find(enabled.begin(), enabled.end(), off), enabled.end()) << off;
  EXPECT_NE(std::find(enabled.begin(), enabled.end(), "tar"), enabled.end());
  EXPECT_EQ(enabled.front(), "7z");
  carve_run_free(&run);
}

// Every entry registers its signatures: none is left without a handler.
TEST(Catalogue, EveryEntryRegistersItsSignatures)
{
  // Collecting the names first makes a failure show every entry without a handler at once.
  std::vector<std::string> missing;
  for (unsigned int i = 0; format_catalogue[i] != nullptr; i++)
    if (format_catalogue[i]->register_signatures == nullptr)
      missing.push_back(format_catalogue[i]->extension);
  EXPECT_EQ(missing, std::vector<std::string>());
}

}  // namespace
