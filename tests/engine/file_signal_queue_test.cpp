// The GUI thread's backlog of found-file announcements: a later announcement
// for a folder stands for the earlier ones of the same sort, everything else
// keeps its order, and dropping a tree keeps the scan's end.
#include <gtest/gtest.h>

#include <QStringList>

#include "engine/file_signal_queue.h"

namespace {

const VFSFolderId a = 1, b = 2;  // two folders

FileSignal entry(FileSignal::Sort sort, VFSFolderId folder, const char *text)
{
  return {QString::fromLatin1(text), folder, 0, sort};
}

QStringList drain(FileSignalBacklog &backlog)
{
  QStringList texts;
  FileSignal next;
  while (backlog.takeNext(&next))
    texts << next.text;
  return texts;
}

}  // namespace

TEST(FileSignalBacklog, LaterAnnouncementsOfAFolderStandForEarlierOnes)
{
  const struct {
    const char *name;
    QVector<FileSignal> entries;
    QStringList delivered;
  } cases[] = {
      {"one folder's files collapse into its last",
       {entry(FileSignal::FolderTree, a, "a1"), entry(FileSignal::FolderTree, a, "a2"),
        entry(FileSignal::FolderTree, a, "a3")},
       {"a3"}},
      {"folders and sorts apart",
       {entry(FileSignal::FolderTree, a, "ta1"), entry(FileSignal::FileList, a, "la1"),
        entry(FileSignal::FolderTree, b, "tb1"), entry(FileSignal::FolderTree, a, "ta2")},
       {"la1", "tb1", "ta2"}},
      {"a top folder and the end are never merged or moved",
       {entry(FileSignal::TopFolder, a, "top"), entry(FileSignal::FolderTree, a, "a1"),
        entry(FileSignal::TopFolder, b, "top2"), entry(FileSignal::FolderTree, a, "a2"),
        entry(FileSignal::ScanFinished, 0, "end")},
       {"top", "top2", "a2", "end"}},
  };
  for (const auto &test : cases) {
    SCOPED_TRACE(test.name);
    FileSignalBacklog backlog;
    backlog.append(test.entries);
    EXPECT_EQ(drain(backlog), test.delivered);
    EXPECT_TRUE(backlog.isEmpty());
  }
}

TEST(FileSignalBacklog, AppendingWhileDeliveringAndDroppingTheTree)
{
  FileSignalBacklog backlog;
  backlog.append({entry(FileSignal::FolderTree, a, "a1"), entry(FileSignal::FolderTree, b, "b1")});
  FileSignal next;
  ASSERT_TRUE(backlog.takeNext(&next));
  EXPECT_EQ(next.text, "a1");
  // Arriving later, a2 makes nothing already delivered go again; b2 replaces b1.
  backlog.append({entry(FileSignal::FolderTree, b, "b2"), entry(FileSignal::FolderTree, a, "a2")});
  EXPECT_EQ(drain(backlog), QStringList({"b2", "a2"}));

  backlog.append({entry(FileSignal::TopFolder, a, "top"), entry(FileSignal::FileList, a, "a3"),
                  entry(FileSignal::ScanStopped, 0, "stopped")});
  backlog.discardRecords();
  EXPECT_EQ(drain(backlog), QStringList({"stopped"}));
}

TEST(FileSignalQueue, TheScanEndComesAloneAndOutlivesADiscard)
{
  FileSignalQueue queue;
  const auto batch = queue.push(entry(FileSignal::FolderTree, a, "a1"));
  ASSERT_TRUE(batch);
  EXPECT_FALSE(queue.push(entry(FileSignal::FolderTree, a, "a2")));
  // The end goes in a batch of its own, delivered after what came before it.
  const auto end = queue.push(entry(FileSignal::ScanFinished, 0, "end"));
  ASSERT_TRUE(end);
  queue.discard();
  EXPECT_TRUE(queue.take(batch).isEmpty());
  const QVector<FileSignal> taken = queue.take(end);
  ASSERT_EQ(taken.size(), 1);
  EXPECT_EQ(taken[0].sort, FileSignal::ScanFinished);
  // Announcements after the discard open a batch of their own.
  EXPECT_TRUE(queue.push(entry(FileSignal::FolderTree, b, "b1")));
}
