/*
 * Checks the tree of folders and files that a scan fills. File records built from extent lists are
 * tested for which runs they copy and for how copies share them once the original is gone. Folder
 * nodes are tested for the paths they give, for the numbered sibling that takes over when a folder
 * is full, and for the walk that strips empty folders. The last test looks folders up by number in
 * the tree they were made in, before and after they are removed. Nodes are built by hand, so no
 * disk or image is needed.
 */
#include <gtest/gtest.h>

#include "engine/vfs_tree.h"
#include "engine/vfs_tree_walk.h"

#include <QSet>

#include <memory>

namespace {

// One input and the runs that should survive the copy. `kept` holds first and last byte, both
// inclusive. `nullRuns` passes a null pointer instead of `extents`, which is a different input
// from an empty list.
struct RunCase {
  const char *label;
  QVector<VFSExtent> extents;
  bool nullRuns;
  quint64 size;
  QVector<QPair<quint64, quint64>> kept;
};

// Follows the `next` links and checks on the way that each `previous` link points back to the run
// just left, so a list joined wrongly fails here even when its byte ranges are right. The length
// of the walk must also match the stored count.
QVector<QPair<quint64, quint64>> runsOf(const VFSFileNode &file)
{
  QVector<QPair<quint64, quint64>> runs;
  const VFSFileRun *previous = nullptr;
  for (const VFSFileRun *run = file.firstRun(); run; run = run->next) {
    EXPECT_EQ(run->previous, previous);
    runs.append({run->firstByte, run->lastByte});
    previous = run;
  }
  EXPECT_EQ(runs.size(), file.runCount());
  return runs;
}

// Only the size and the runs vary between callers; the other arguments stay fixed. `extents` may
// be null for a file that needs no runs.
VFSFileNode fileWithRuns(const QVector<VFSExtent> *extents, quint64 size)
{
  return VFSFileNode("f.bin", nullptr, 100, QDateTime(), size, 0, 1, 0, extents, 0);
}

}  // namespace

TEST(FileTree, RunCopyKeepsOnlyTheRunsThatReachTheSize)
{
  const QVector<VFSExtent> three = {{0, 99, 1}, {200, 299, 1}, {400, 499, 1}};
  // Runs are copied until their bytes add up to the size. With size 150 the first run gives 100
  // bytes and the second brings the total to 200, so the third is dropped. The last row matters
  // because 0 to ~0 holds 2^64 bytes, which is 0 in 64-bit arithmetic: a plain sum would still be
  // below 10 and take the second run too.
  const RunCase cases[] = {
      {"cut after the run that passes the size", three, false, 150, {{0, 99}, {200, 299}}},
      {"a run ending exactly at the size ends the copy", three, false, 100, {{0, 99}}},
      {"runs shorter than the size are all kept", three, false, 1000, {{0, 99}, {200, 299}, {400, 499}}},
      {"size 0 keeps no run", three, false, 0, {}},
      {"no runs given", {}, true, 10, {}},
      {"a run at byte 0 is kept as the first", {{0, 0, 1}, {5, 9, 1}}, false, 6, {{0, 0}, {5, 9}}},
      {"a reversed run holds no byte", {{50, 10, 1}, {20, 29, 1}}, false, 10, {{20, 29}}},
      {"the whole 64-bit range does not wrap the total", {{0, ~0ULL, 1}, {5, 9, 1}}, false, 10, {{0, ~0ULL}}},
  };
  for (const RunCase &c : cases) {
    SCOPED_TRACE(c.label);
    VFSFileNode file = fileWithRuns(c.nullRuns ? nullptr : &c.extents, c.size);
    EXPECT_EQ(runsOf(file), c.kept);
    EXPECT_EQ(file.firstRun() != nullptr, !c.kept.isEmpty());
  }
}

TEST(FileTree, CopiesShareRunsThatOutliveTheOriginal)
{
  // Three runs of 10 bytes against a size of 30, so the copy needs all of them.
  const QVector<VFSExtent> extents = {{0, 9, 1}, {20, 29, 1}, {40, 49, 1}};
  VFSDirNode root("Disk", nullptr);
  VFSFileNode *stored = nullptr;
  {
    VFSFileNode temporary = fileWithRuns(&extents, 30);
    stored = root.appendFile(temporary);
  }
  // The copy has to be taken before `clear()`, which destroys the record `stored` points to. From
  // then on the copy alone keeps the runs alive.
  VFSFileNode copy = *stored;
  root.clear();
  QVector<QPair<quint64, quint64>> expected = {{0, 9}, {20, 29}, {40, 49}};
  EXPECT_EQ(runsOf(copy), expected);

  // A file in one piece keeps its run in the record itself.
  VFSFileNode *single = root.appendFile(fileWithRuns(&extents, 10));
  VFSFileNode singleCopy = *single;
  root.clear();
  EXPECT_EQ(runsOf(singleCopy), (QVector<QPair<quint64, quint64>>{{0, 9}}));
  EXPECT_EQ(singleCopy.firstRun()->dataMark, 1u);
}

// A source without a time (a carved file) gives none, shown as unknown,
// never as the first second of 1970.
TEST(FileTree, TimeZeroIsNoTime)
{
  EXPECT_FALSE(timeFromEpoch(0).isValid());
  // Converted to UTC before comparing, so the result does not depend on the time zone of the
  // machine running the test.
  EXPECT_EQ(timeFromEpoch(1).toUTC().toString(Qt::ISODate), "1970-01-01T00:00:01Z");
  EXPECT_EQ(timeFromEpoch(1577934245).toUTC().toString(Qt::ISODate), "2020-01-02T03:04:05Z");
}

// A path is the names from the root down, each closed by a slash. A root whose name already ends
// in one, such as "C:/", does not get a second.
TEST(FileTree, FullPath)
{
  VFSDirNode lettered("C:/", nullptr);
  VFSDirNode mounted("sdb1:/", nullptr);
  VFSDirNode disk("Generic Disk", nullptr);
  VFSDirNode image("x.dqd", nullptr);
  VFSDirNode *fileSystem = disk.appendFolder("File System");
  VFSDirNode *docs = fileSystem->appendFolder("docs");
  EXPECT_EQ(lettered.fullPath(), "C:/");
  EXPECT_EQ(mounted.appendFolder("Raw Files")->fullPath(), "sdb1:/Raw Files/");
  EXPECT_EQ(disk.fullPath(), "Generic Disk/");
  EXPECT_EQ(fileSystem->fullPath(), "Generic Disk/File System/");
  EXPECT_EQ(docs->fullPath(), "Generic Disk/File System/docs/");
  EXPECT_EQ(image.fullPath(), "x.dqd/");
}

TEST(FileTree, FullFolderSplitsIntoNumberedSibling)
{
  VFSDirNode root("sdb1:/", nullptr);
  VFSDirNode *fileSystem = root.appendFolder("File System");
  VFSDirNode *orphans = fileSystem->appendFolder("-ORPHAN_FILE-0000");
  // One file short of the limit, the folder still has room and is returned itself. The file added
  // after that check fills it.
  for (int i = 0; i < kFolderFileLimit - 1; i++)
    orphans->appendFile(fileWithRuns(nullptr, 1));
  EXPECT_EQ(folderWithRoom(orphans), orphans);
  orphans->appendFile(fileWithRuns(nullptr, 1));

  // The full folder keeps its files; new ones go to a sibling under the same parent, named with
  // the next number.
  VFSDirNode *next = folderWithRoom(orphans);
  ASSERT_NE(next, orphans);
  EXPECT_EQ(next->name, "-ORPHAN_FILE-0001");
  EXPECT_EQ(next->parent, fileSystem);
  EXPECT_EQ(fileSystem->folderCount(), 2);
  EXPECT_EQ(fileSystem->folderAt(1), next);
  EXPECT_EQ(orphans->fileCount(), kFolderFileLimit);
  EXPECT_EQ(folderWithRoom(next), next);

  // Four digits are a minimum width, so 9999 grows to 10000. The hyphen in "x-tar" is not followed
  // by a number at the end of the name, so that name gets a fresh "-0001".
  const QPair<QString, QString> names[] = {
      {"-ORPHAN_FILE-0009", "-ORPHAN_FILE-0010"},
      {"-ORPHAN_FILE-9999", "-ORPHAN_FILE-10000"},
      {"-ORPHAN_FILE-10000", "-ORPHAN_FILE-10001"},
      {"Pictures (jpg)", "Pictures (jpg)-0001"},
      {"Pictures (jpg)-0001", "Pictures (jpg)-0002"},
      {"Archives (x-tar)", "Archives (x-tar)-0001"},
      {"", "-0001"},
  };
  for (const auto &name : names)
    EXPECT_EQ(nextSplitFolderName(name.first), name.second) << name.first.toStdString();
}

TEST(FileTree, StripperRemovesNestedEmptyFoldersWithoutSkippingSiblings)
{
  VFSDirNode root("sdb1:/", nullptr);
  VFSDirNode *fileSystem = root.appendFolder("File System");
  fileSystem->filled = 1;
  // a/b/c: a chain that holds nothing
  VFSDirNode *a = fileSystem->appendFolder("a");
  a->filled = 1;
  VFSDirNode *b = a->appendFolder("b");
  b->filled = 1;
  b->appendFolder("c");
  // two empty siblings side by side, then one with a file
  fileSystem->appendFolder("e1");
  fileSystem->appendFolder("e2");
  VFSDirNode *kept = fileSystem->appendFolder("kept");
  kept->filled = 1;
  kept->appendFolder("empty-inside-kept");
  kept->appendFile(fileWithRuns(nullptr, 1));
  // an unfilled folder whose only child is an empty folder
  VFSDirNode *quiet = fileSystem->appendFolder("quiet");
  quiet->appendFolder("x");

  VFSTreeNodeStripper stripper;
  // The 8 removed folders are a, b, c, e1, e2, empty-inside-kept, quiet and x. Removing e1 moves
  // e2 into its index, which is where a walk that simply steps on would miss it. The starting
  // folder itself stays.
  EXPECT_EQ(walkTree(fileSystem, fileSystem->fullPath(), false, -1, -1, stripper), 8);
  ASSERT_EQ(fileSystem->folderCount(), 1);
  EXPECT_EQ(fileSystem->folderAt(0), kept);
  EXPECT_EQ(kept->folderCount(), 0);
  EXPECT_EQ(kept->fileCount(), 1);
}

TEST(FileTree, WalkFollowsATreeDeeperThanAnyFixedStack)
{
  VFSDirNode root("sdb1:/", nullptr);
  VFSDirNode *fileSystem = root.appendFolder("File System");
  VFSDirNode *folder = fileSystem;
  // Each pass goes one level down, giving 2000 nested folders; with the leaf that makes the 2001
  // removals expected below. A folder only becomes empty once its child is gone, so removal has to
  // work from the bottom up.
  for (int depth = 0; depth < 2000; depth++) {
    folder->filled = 1;
    folder = folder->appendFolder(QString::number(depth));
  }
  folder->appendFolder("leaf");  // the deepest folder has an empty child
  VFSTreeNodeStripper stripper;
  EXPECT_EQ(walkTree(fileSystem, fileSystem->fullPath(), false, -1, -1, stripper), 2001);
  EXPECT_EQ(fileSystem->folderCount(), 0);
}

// A number another thread holds names the folder it was given to or nothing:
// never a folder that was removed, emptied out or dropped with its root, and
// never a folder made since in its place.
TEST(FileTree, FolderNumbersOutliveNoFolder)
{
  // Declared before the root so that it is destroyed after it: the nodes are registered in this
  // tree.
  VFSTree tree;
  auto root = std::make_unique<VFSDirNode>("sdb1:/", tree);
  VFSDirNode *raw = root->appendFolder("Raw Files");
  VFSDirNode *jpg = raw->appendFolder("jpg");
  VFSDirNode *doc = raw->appendFolder("doc");
  VFSDirNode *deep = doc->appendFolder("deep");
  VFSDirNode *listed = root->appendFolder("File System");
  // The numbers are read while the folders exist, because the pointers cannot be followed once
  // they are removed.
  const VFSFolderId rootId = root->id(), rawId = raw->id(), jpgId = jpg->id(), docId = doc->id(),
                    deepId = deep->id(), listedId = listed->id();
  EXPECT_EQ(tree.folder(0), nullptr);
  EXPECT_EQ(tree.folder(jpgId), jpg);
  EXPECT_EQ(QSet<VFSFolderId>({rootId, rawId, jpgId, docId, deepId, listedId}).size(), 6);

  raw->removeFolderAt(1);  // doc, and deep with it
  EXPECT_EQ(tree.folder(docId), nullptr);
  EXPECT_EQ(tree.folder(deepId), nullptr);
  EXPECT_EQ(tree.folder(jpgId), jpg);

  // Clearing drops what is inside `raw`, but `raw` keeps its own number.
  raw->clear();
  EXPECT_EQ(tree.folder(jpgId), nullptr);
  EXPECT_EQ(tree.folder(rawId), raw);

  // The next scan's root takes the old one's place in the same tree.
  root = std::make_unique<VFSDirNode>("sdb1:/", tree);
  // The new root was built before the assignment destroyed the old one, so both were in the tree
  // for a moment. Dropping the old folders must not take the new root's entries with them.
  VFSDirNode *again = root->appendFolder("File System");
  for (VFSFolderId gone : {rootId, rawId, listedId})
    EXPECT_EQ(tree.folder(gone), nullptr) << gone;
  EXPECT_EQ(tree.folder(again->id()), again);
  // Numbers keep rising across roots, so an old one cannot come to mean a new folder.
  EXPECT_GT(again->id(), deepId);
}
