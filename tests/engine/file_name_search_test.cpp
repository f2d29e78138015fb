/*
 * Checks the name search over a registry of five files: which names a pattern matches, in what
 * order they come back, and how progress is reported.
 */
#include <gtest/gtest.h>

#include "engine/file_name_search.h"
#include "engine/found_file_registry.h"
#include "engine/vfs_tree.h"

TEST(FileNameSearch, WildcardsMatchAnywhereInTheNameInAnyCase)
{
  VFSDirNode root(QString(), nullptr);
  const char *const names[] = {"Holiday.JPG", "notes.jpg.txt", "report.doc", "abc", "a.c"};
  FoundFileRegistry registry;
  QVector<VFSFileNode *> files;
  quint64 offset = 0;
  for (const char *name : names) {
    files << root.appendFile(VFSFileNode(name, &root, 100, QDateTime(), 1, offset, 0, 0, nullptr, 0));
    registry.insert(offset, files.last());
    offset += 512;
  }
  // Patterns are not anchored, so "*.jpg" also finds notes.jpg.txt; the dot is literal, so "a.c"
  // leaves out abc.
  const struct {
    const char *pattern;
    QVector<int> found;
  } cases[] = {
      {"*.jpg", {0, 1}},
      {"DOC", {2}},
      {"a?c", {3, 4}},
      {"a.c", {4}},
      {"*", {0, 1, 2, 3, 4}},
      {"zzz", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pattern);
    QVector<VFSFileNode *> expected;
    for (int index : c.found)
      expected << files[index];
    // Compares whole vectors, so matches must come in the order of registration.
    EXPECT_EQ(findFilesByName(registry, c.pattern), expected);
  }

  QVector<int> percents;
  findFilesByName(registry, "x", [&](int percent) { percents << percent; });
  // One call per file, matching or not: 1 of 5 gives 20.
  EXPECT_EQ(percents, (QVector<int>{20, 40, 60, 80, 100}));
  FoundFileRegistry empty;
  EXPECT_TRUE(findFilesByName(empty, "*", [](int) { ADD_FAILURE() << "no progress without files"; }).isEmpty());
}
