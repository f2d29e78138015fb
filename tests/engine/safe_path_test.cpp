/*
 * Checks that safeOutputPath turns names read from a disk into a path strictly below a target
 * folder. A table of name lists runs against a temporary folder, and each result is compared with
 * its exact text, with staysInside and, where one short name is left, with the file system itself
 * by creating the file. A second test feeds slash-separated strings through the other overload.
 */
#include <gtest/gtest.h>

#include "engine/safe_path.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

struct SafePathCase {
  const char *label;
  QStringList components;
  QString expected;  // below the target
};

// Strictly below the target, once every ".." the file system would honour is applied.
bool staysInside(const QString &target, const QString &path)
{
  // Comparing with the cleaned form also refuses leftovers that stay inside: "/t/a//b" starts with
  // "/t/" but cleans to "/t/a/b".
  const QString clean = QDir::cleanPath(path);
  return clean.startsWith(target + "/") && clean.size() > target.size() + 1 && clean == path;
}

}  // namespace

TEST(SafePath, EveryNameADiskCanHoldStaysInsideTheTarget)
{
  const QString longName(4000, QChar('x'));
  const SafePathCase cases[] = {
      {"plain", {"File System", "docs", "a.txt"}, "File System/docs/a.txt"},
      {"dot dot", {"..", "..", "etc", "passwd"}, "_../_../etc/passwd"},
      {"dot", {".", "a"}, "_./a"},
      {"slash inside a name", {"a/b", "/c/"}, "a_b/_c_"},
      {"NUL inside a name", {QString("a") + QChar(0) + "b"}, "a_b"},
      {"empty names are dropped", {"", "a", "", "b", ""}, "a/b"},
      {"nothing but empty names", {"", ""}, "_"},
      {"more dots are names", {"...", "..a"}, ".../..a"},
      {"not UTF-8", {QString::fromUtf8("\xff\xfe.bin")}, QString::fromUtf8("\xff\xfe.bin")},
      {"lone surrogate", {QString(QChar(0xD800)) + ".txt"}, QString(QChar(0xD800)) + ".txt"},
      {"very long", {longName}, longName},
  };
  testsupport::TempDir dir;
  const QString target = QString::fromStdString(dir.path());
  for (const SafePathCase &c : cases) {
    SCOPED_TRACE(c.label);
    const QString path = safeOutputPath(target, c.components);
    EXPECT_EQ(path, target + "/" + c.expected);
    EXPECT_TRUE(staysInside(target, path)) << path.toStdString();
    EXPECT_EQ(safeOutputPath(target + "/", c.components), path);
    // Only a single short name can be opened, since nothing here creates parent folders and 4000
    // letters exceed the usual file name limit. canonicalPath then resolves links to show where
    // the file landed.
    if (c.components.join("").size() < 200 && path.count('/') == target.count('/') + 1) {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
      file.close();
      EXPECT_EQ(QFileInfo(path).canonicalPath(), QFileInfo(target).canonicalFilePath());
    }
  }
}

TEST(SafePath, SlashSeparatedPathIsSplitIntoComponents)
{
  EXPECT_EQ(safeOutputPath("/t", "/File System/../../x//y/"), "/t/File System/_../_../x/y");
  EXPECT_EQ(safeOutputPath("/", "../a"), "/_../a");
  EXPECT_EQ(safeOutputPath("/t", ""), "/t/_");
}
