/*
 * Exercises the folder tree and the registry of found files under the load of a scan, where one
 * thread fills them while another reads. The folders of a tree share one read-write lock, reached
 * from any of them through tree().lock(). A reader holds it for a whole walk, while the worker
 * appends without taking a lock of its own. The registry stands beside the tree and maps offsets
 * to nodes that the tree hands out, so a node is appended before it is registered.
 */
#include <gtest/gtest.h>

#include "engine/found_file_registry.h"
#include "engine/vfs_tree.h"

#include <QReadLocker>

#include <atomic>
#include <thread>

namespace {

// What a reader on the GUI thread sees of the whole tree.
quint64 countFilesUnderReadLock(VFSDirNode *root)
{
  QReadLocker lock(&root->tree().lock());
  quint64 files = 0;
  std::vector<VFSDirNode *> pending{root};
  while (!pending.empty()) {
    VFSDirNode *folder = pending.back();
    pending.pop_back();
    for (int i = 0; i < folder->folderCount(); i++)
      pending.push_back(folder->folderAt(i));
    for (int i = 0; i < folder->fileCount(); i++) {
      const VFSFileNode *file = folder->fileAt(i);
      // A node is counted only when its parent, name and first run are in place, so a half-built
      // one would show up as a missing file.
      if (file->parent == folder && !file->name.isEmpty() && file->firstRun())
        files++;
    }
  }
  return files;
}

}  // namespace

TEST(TreeConcurrency, ReaderWalksWhileWorkerAppends)
{
  const int total = 100000;
  VFSDirNode root("sdb1:/", nullptr);
  VFSDirNode *rawFiles = root.appendFolder("Raw Files");
  FoundFileRegistry registry;
  std::atomic<bool> done{false};

  std::thread worker([&] {
    VFSDirNode *folder = rawFiles->appendFolder("Pictures (jpg)");
    const QVector<VFSExtent> runs = {{0, 511, 1}, {4096, 8191, 1}};
    for (int i = 0; i < total; i++) {
      // The folder may change here when the current one is full, so it has to be asked for before
      // the node is built with it as parent.
      folder = folderWithRoom(folder);
      folder->filled = 1;
      VFSFileNode *file = folder->appendFile(
          VFSFileNode(QString("f%1.jpg").arg(i), folder, 100, QDateTime(), 4608, quint64(i) * 8192, 1, 0, &runs, 0));
      registry.insert(file->startOffset, file);
    }
    done = true;
  });

  quint64 seen = 0;
  int passes = 0;
  // At least one pass runs even if the worker finishes first. A pass may miss the last files, so
  // the exact total is checked after the join.
  while (!done || passes == 0) {
    const quint64 now = countFilesUnderReadLock(&root);
    // Files are only added, so a count below the last one would mean an inconsistent view.
    EXPECT_GE(now, seen);
    seen = now;
    for (VFSFileNode *file : registry.files())
      ASSERT_EQ(file->size, 4608u);
    passes++;
  }
  worker.join();

  EXPECT_EQ(countFilesUnderReadLock(&root), quint64(total));
  EXPECT_EQ(registry.size(), total);
  EXPECT_EQ(rawFiles->folderCount(), total / kFolderFileLimit);
  EXPECT_EQ(rawFiles->folderAt(1)->name, "Pictures (jpg)-0001");
}

TEST(TreeConcurrency, RegistryKeepsEqualOffsetsUnlessReplaced)
{
  VFSDirNode root("x.dqd", nullptr);
  VFSFileNode *a = root.appendFile(VFSFileNode("a", nullptr, 100, QDateTime(), 1, 512, 0, 5, nullptr, 1));
  VFSFileNode *b = root.appendFile(VFSFileNode("b", nullptr, 100, QDateTime(), 1, 512, 0, 6, nullptr, 1));
  FoundFileRegistry registry;
  registry.insert(512, a);
  registry.insert(512, b);
  EXPECT_EQ(registry.size(), 2);
  // Replacing drops both records at 512 and leaves the single one given.
  registry.replace(512, a);
  EXPECT_EQ(registry.files(), QList<VFSFileNode *>{a});
  EXPECT_TRUE(registry.contains(512));
  EXPECT_FALSE(registry.contains(0));
}

// A scan registers a file per found file: offsets a block apart, a few
// twice, with the index grown many times on the way.
TEST(TreeConcurrency, RegistryFindsEveryOffsetOfALargeScan)
{
  VFSDirNode root("x.dqd", nullptr);
  // One node serves for 20000 offsets although its own start is 0, so lookups must go by the
  // offset passed in.
  VFSFileNode *file = root.appendFile(VFSFileNode("f", nullptr, 100, QDateTime(), 1, 0, 0, 0, nullptr, 0));
  VFSFileNode *other = root.appendFile(VFSFileNode("g", nullptr, 100, QDateTime(), 1, 0, 0, 0, nullptr, 0));
  FoundFileRegistry registry;
  const quint64 count = 20000;
  for (quint64 i = 0; i < count; i++)
    registry.insert(i * 4096, file);
  for (quint64 i = 0; i < count; i += 1000)
    registry.insert(i * 4096, file);
  EXPECT_EQ(registry.size(), int(count + count / 1000));
  for (quint64 i = 0; i < count; i++) {
    ASSERT_TRUE(registry.contains(i * 4096)) << i;
    ASSERT_FALSE(registry.contains(i * 4096 + 512)) << i;
  }
  EXPECT_FALSE(registry.contains(count * 4096));

  // Replacing a doubled offset leaves one record there and every other offset found.
  registry.replace(5000 * 4096, other);
  registry.replace(4096, other);
  // 20000 offsets plus 20 repeats make 20020. Offset 5000 * 4096 goes from two records to one, and
  // 4096 keeps its one, leaving 20019.
  EXPECT_EQ(registry.size(), int(count + count / 1000 - 1));
  EXPECT_EQ(registry.files().count(other), 2);
  for (quint64 i = 0; i < count; i++)
    ASSERT_TRUE(registry.contains(i * 4096)) << i;
  registry.replace(count * 4096, other);
  EXPECT_TRUE(registry.contains(count * 4096));
  registry.clear();
  EXPECT_EQ(registry.size(), 0);
  EXPECT_FALSE(registry.contains(0));
}

// A reader of one tree must not hold up the worker filling another, nor
// miss a writer of its own tree's sub-folders.
TEST(TreeConcurrency, EachTreeLocksItsOwnFolders)
{
  VFSDirNode scan("sdb1:/", nullptr);
  VFSDirNode *rawFiles = scan.appendFolder("Raw Files");
  VFSDirNode search(QString(), nullptr);
  QReadLocker reading(&scan.tree().lock());
  // Both flags start at the opposite of what is expected, so a thread that set nothing would fail
  // the test. The attempts do not wait, so a held lock cannot hang it.
  bool otherTreeFree = false;
  bool subFolderFree = true;
  std::thread writer([&] {
    otherTreeFree = search.tree().lock().tryLockForWrite();
    if (otherTreeFree)
      search.tree().lock().unlock();
    subFolderFree = rawFiles->tree().lock().tryLockForWrite();
    if (subFolderFree)
      rawFiles->tree().lock().unlock();
  });
  writer.join();
  EXPECT_TRUE(otherTreeFree);
  EXPECT_FALSE(subFolderFree);
}
