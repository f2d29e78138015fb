#include <gtest/gtest.h>

#include "engine/found_file_registry.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The registry keeps the records' addresses and never reads through them.
std::vector<char> gStorage(4096);
VFSFileNode *fileNumber(int n)
{
  return reinterpret_cast<VFSFileNode *>(&gStorage[static_cast<size_t>(n)]);
}

}  // namespace

// A replace drops every record of its offset, the side-by-side ones too, and
// the new one comes last, as if the old ones had never been there; the files
// of other offsets keep their order however many replaces come between.
TEST(FoundFileRegistry, ReplaceKeepsOneRecordPerOffsetInOrder)
{
  FoundFileRegistry registry;
  registry.insert(512, fileNumber(1));
  registry.insert(1024, fileNumber(2));
  registry.insert(1024, fileNumber(3));  // listed side by side
  registry.insert(4096, fileNumber(4));
  registry.replace(1024, fileNumber(5));
  EXPECT_EQ(registry.size(), 3);
  EXPECT_EQ(registry.files(), (QList<VFSFileNode *>{fileNumber(1), fileNumber(4), fileNumber(5)}));

  // Enough replaces of one offset to pass every compaction of the array.
  for (int i = 0; i < 1000; i++)
    registry.replace(512, fileNumber(6 + i % 100));
  registry.replace(8192, fileNumber(200));  // an offset not yet there is added
  EXPECT_EQ(registry.size(), 4);
  EXPECT_EQ(registry.files(), (QList<VFSFileNode *>{fileNumber(4), fileNumber(5), fileNumber(105), fileNumber(200)}));
  for (quint64 offset : {512, 1024, 4096, 8192})
    EXPECT_TRUE(registry.contains(offset)) << offset;
  EXPECT_FALSE(registry.contains(2048));

  registry.clear();
  EXPECT_EQ(registry.size(), 0);
  EXPECT_FALSE(registry.contains(512));
  registry.replace(512, fileNumber(1));
  EXPECT_EQ(registry.files(), QList<VFSFileNode *>{fileNumber(1)});
}

// Offsets come in any order (a look-back finds a file before the last one):
// each is found whatever came after it, none past them is, and after a
// clear the offsets that were there no longer hide or show anything.
TEST(FoundFileRegistry, FindsOffsetsThatCameInAnyOrder)
{
  FoundFileRegistry registry;
  const quint64 offsets[] = {8192, 512, 0xFFFFFFFFFFFFFE00ULL, 4096, 0, 1024};
  for (size_t i = 0; i < sizeof(offsets) / sizeof(offsets[0]); i++) {
    registry.insert(offsets[i], fileNumber(static_cast<int>(i)));
    for (size_t j = 0; j <= i; j++)
      EXPECT_TRUE(registry.contains(offsets[j])) << i << " " << j;
  }
  for (const quint64 absent : {quint64(1536), quint64(0xFFFFFFFFFFFFFFFFULL)})
    EXPECT_FALSE(registry.contains(absent)) << absent;

  registry.clear();
  EXPECT_FALSE(registry.contains(512));
  registry.insert(1024, fileNumber(1));
  EXPECT_TRUE(registry.contains(1024));
  EXPECT_FALSE(registry.contains(4096));
  registry.replace(512, fileNumber(2));
  EXPECT_TRUE(registry.contains(512));
}

// The index grows while the window reads: a reader that looks up records
// already there, meanwhile, finds every one of them, and after the growth
// every record is found and listed in the order it came.
TEST(FoundFileRegistry, RecordsStayFoundWhileTheIndexGrows)
{
  FoundFileRegistry registry;
  constexpr int kRecords = 20000;
  registry.insert(0, fileNumber(0));
  std::atomic<bool> done{false};
  std::atomic<int> misses{0};
  std::thread reader([&] {
    while (!done)
      if (!registry.contains(0))
        misses++;
  });
  for (int i = 1; i < kRecords; i++)
    registry.insert(static_cast<quint64>(i) * 512, fileNumber(i % 4096));
  done = true;
  reader.join();
  EXPECT_EQ(misses, 0);

  ASSERT_EQ(registry.size(), kRecords);
  for (int i = 0; i < kRecords; i++)
    ASSERT_TRUE(registry.contains(static_cast<quint64>(i) * 512)) << i;
  EXPECT_FALSE(registry.contains(512ULL * kRecords));
  const QList<VFSFileNode *> files = registry.files();
  for (int i = 0; i < kRecords; i++)
    ASSERT_EQ(files.at(i), fileNumber(i % 4096)) << i;
}
