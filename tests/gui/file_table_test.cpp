/*
 * Checks what the file table shows and how it reacts: the cells of a row, column widths and
 * sorting, the ticks of rows and header box, the choice of preview and the switch between list and
 * thumbnails. Most tests build a small folder on the stack, show it with showFolderFiles and then
 * read cells. Ticks are checked on the file records too, because the table writes them through. A
 * test that changes a record directly shows the folder again so that the table takes the change
 * in.
 */
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "engine/vfs_tree.h"
#include "gui/check_box_header.h"
#include "gui/file_table_widget.h"
#include "tests/gui_kit/gui_fixture.h"

namespace {

struct FileSpec {
  const char *name;
  quint64 size;
  // A null QDateTime() means that no time is known.
  QDateTime time;
};

class FileTableTest : public GuiTest {
protected:
  // The returned record is the one kept in the folder, so setting checked on it before the folder
  // is shown decides the row's box.
  VFSFileNode *add(VFSDirNode &folder, const FileSpec &spec, bool checked = false)
  {
    VFSFileNode *file = folder.appendFile(
        VFSFileNode(spec.name, &folder, 100, spec.time, spec.size, 4096 * (folder.fileCount() + 1), 0, 0, nullptr, 0));
    file->checked = checked ? 1 : 0;
    return file;
  }
  // Texts from top to bottom as shown, so comparing a column's list checks the sort order.
  QStringList column(int column) const
  {
    QStringList texts;
    for (int row = 0; row < table.rowCount(); row++)
      texts << table.item(row, column)->text();
    return texts;
  }

  RdkFastTableWidget table;
};

QDateTime at(const char *text)
{
  return QDateTime::fromString(text, "yyyy-MM-dd hh:mm:ss");
}

TEST_F(FileTableTest, ColumnsAndRowOfAFile)
{
  EXPECT_EQ(table.columnCount(), 4);
  EXPECT_EQ(table.horizontalHeaderItem(1)->text(), "File Name");
  EXPECT_EQ(table.horizontalHeaderItem(2)->text(), "Last Modified Time");
  EXPECT_EQ(table.horizontalHeaderItem(3)->text(), "File Size");
  EXPECT_EQ(table.columnWidth(0), 40);
  EXPECT_EQ(table.horizontalHeader()->sectionResizeMode(0), QHeaderView::Fixed);

  VFSDirNode folder("Docs", nullptr);
  VFSFileNode *file = add(folder, {"<b>a&b</b>.txt", 1536, at("2020-01-02 03:04:05")}, true);
  add(folder, {"b.bin", 900, QDateTime()});
  table.showFolderFiles(&folder.tree(), folder.id());
  ASSERT_EQ(table.rowCount(), 2);
  // Fixes the rows for the checks below: '<' sorts before 'b'.
  table.sortItems(1);
  // The cell holds the name as it is, markup included, with nothing escaped.
  EXPECT_EQ(table.item(0, 1)->text(), "<b>a&b</b>.txt");
  EXPECT_EQ(table.fileAt(0), file);
  EXPECT_EQ(table.item(0, 0)->checkState(), Qt::Checked);
  // The state is kept a second time as a number, where 2 is Qt::Checked.
  EXPECT_EQ(table.item(0, 0)->data(Qt::UserRole).toInt(), 2);
  EXPECT_EQ(table.item(0, 2)->text(), "2020-01-02 03:04:05");
  EXPECT_EQ(table.item(1, 2)->text(), "Unknown");
  // The cell also carries the plain number of bytes beside its formatted text.
  EXPECT_EQ(table.item(0, 3)->data(Qt::UserRole).toULongLong(), 1536u);
  EXPECT_EQ(table.rowHeight(0), RdkFastTableWidget::kListRowHeight);
}

// The cells only show: a double click previews, it never opens an editor,
// and typing renames nothing.
TEST_F(FileTableTest, CellsAreReadOnly)
{
  VFSDirNode folder("Docs", nullptr);
  add(folder, {"a.bin", 10, QDateTime()});
  table.resize(600, 300);
  table.show();
  table.showFolderFiles(&folder.tree(), folder.id());
  // Column 0 is left out, as it holds the tick box.
  for (int column : {1, 2, 3}) {
    SCOPED_TRACE(column);
    EXPECT_FALSE(table.item(0, column)->flags() & Qt::ItemIsEditable);
    const QRect cell = table.visualRect(table.model()->index(0, column));
    QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, cell.center());
    QTest::keyClick(table.viewport(), Qt::Key_F2);
    QTest::keyClicks(table.viewport(), "x");
    // An open cell editor would be a QLineEdit among the viewport's children.
    EXPECT_TRUE(table.viewport()->findChildren<QLineEdit *>().isEmpty());
  }
  EXPECT_EQ(table.item(0, 1)->text(), "a.bin");
}

// The time and size columns fit their longest texts; the name takes the
// rest of the width the table has.
TEST_F(FileTableTest, ColumnsFitTheirTextsAndFillTheWidth)
{
  VFSDirNode folder("Docs", nullptr);
  add(folder, {"carved-f1234567890.jpg", 1000, at("2020-01-02 03:04:05")});
  table.resize(700, 300);
  table.show();
  table.showFolderFiles(&folder.tree(), folder.id());
  const QFontMetrics metrics(table.font());
  for (int column : {2, 3}) {
    SCOPED_TRACE(column);
    const QString text = table.item(0, column)->text();
    // The bare text width is not enough, as a cell also needs its margins; without them the text
    // would be cut short.
    EXPECT_GT(table.columnWidth(column), metrics.horizontalAdvance(text) + 6);
    EXPECT_GT(table.columnWidth(column), metrics.horizontalAdvance(table.horizontalHeaderItem(column)->text()));
  }
  // 1000 is still below 1024, so the size stays in bytes.
  EXPECT_EQ(table.item(0, 3)->text(), "1000.00 bytes");
  int used = 0;
  for (int column = 0; column < table.columnCount(); column++)
    used += table.columnWidth(column);
  // An exact match: the columns leave no gap at the right and need no sideways scrolling.
  EXPECT_EQ(used, table.viewport()->width());
  EXPECT_GT(table.columnWidth(1), metrics.horizontalAdvance(table.item(0, 1)->text()));
}

TEST_F(FileTableTest, RowWithoutRecord)
{
  // A row may have no file record; it is then unticked, and fileAt gives null, which callers have
  // to expect.
  table.addFileRow("/x/", "loose.txt", QDateTime(), 10, nullptr);
  EXPECT_EQ(table.item(0, 0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(table.fileAt(0), nullptr);
}

TEST_F(FileTableTest, SortsEachColumn)
{
  VFSDirNode folder("Docs", nullptr);
  add(folder, {"b.txt", 10 * 1024 * 1024, at("2021-05-01 00:00:00")});
  add(folder, {"B.txt", 1024, QDateTime()});
  add(folder, {"a.txt", 900, at("2019-12-31 23:59:59")});
  add(folder, {"c.txt", 9 * 1024 * 1024, at("2020-06-01 12:00:00")});
  table.showFolderFiles(&folder.tree(), folder.id());

  table.sortItems(1, Qt::AscendingOrder);
  // The capital B comes first, so names are ordered by character code and case counts.
  EXPECT_EQ(column(1), QStringList({"B.txt", "a.txt", "b.txt", "c.txt"}));
  table.sortItems(2, Qt::AscendingOrder);
  // The file without a time comes last in ascending order.
  EXPECT_EQ(column(1), QStringList({"a.txt", "c.txt", "b.txt", "B.txt"}));
  table.sortItems(3, Qt::AscendingOrder);
  // Ordered by bytes: 900, 1024, 9 MB, 10 MB. As text, a size starting with 10 would come before
  // one starting with 9.
  EXPECT_EQ(column(1), QStringList({"a.txt", "B.txt", "c.txt", "b.txt"}));
  table.sortItems(3, Qt::DescendingOrder);
  EXPECT_EQ(column(1), QStringList({"b.txt", "c.txt", "B.txt", "a.txt"}));
}

TEST_F(FileTableTest, PreviewKindFromName)
{
  // The odd names pin the matching down: a.jpg.txt is 1 although it ends in .txt, xjpgy.doc is 1
  // with no dot before jpg, and the bare name jpg is 3, like a name without an ending. Case does
  // not count, as TXT, Png and MPEG show.
  const struct {
    const char *name;
    int kind;
  } cases[] = {
      {"report.TXT", 0}, {"xjpgy.doc", 1}, {"photo.Png", 1}, {"setup.ini", 0},  {"song.mp3", 2},
      {"clip.MPEG", 2},  {"data.bin", 3},  {"jpg", 3},       {"a.jpg.txt", 1}, {"noext", 3},
  };
  for (const auto &c : cases)
    EXPECT_EQ(RdkFastTableWidget::previewKind(c.name), c.kind) << c.name;
}

TEST_F(FileTableTest, PreviewLengthStopsAtTenMegabytes)
{
  EXPECT_EQ(RdkFastTableWidget::previewLength(0xA00000), 0xA00000u);
  EXPECT_EQ(RdkFastTableWidget::previewLength(0xA00001), 0xA00000u);
  EXPECT_EQ(RdkFastTableWidget::previewLength(100), 100u);
  // The low 32 bits of this size are all zero, so a length cut to 32 bits would come out as 0 and
  // not as the limit.
  EXPECT_EQ(RdkFastTableWidget::previewLength(quint64(5) << 32), 0xA00000u);
}

TEST_F(FileTableTest, HeaderBoxMirrorsTicks)
{
  VFSDirNode folder("Docs", nullptr);
  add(folder, {"a", 1, QDateTime()}, true);
  VFSFileNode *second = add(folder, {"b", 1, QDateTime()}, false);
  table.showFolderFiles(&folder.tree(), folder.id());
  EXPECT_FALSE(table.checkBoxHeader()->isChecked());
  // Written to the record behind the table's back, so the folder is shown again to bring the box
  // up to date.
  second->checked = 1;
  table.showFolderFiles(&folder.tree(), folder.id());
  EXPECT_TRUE(table.checkBoxHeader()->isChecked());
  VFSDirNode empty("Empty", nullptr);
  table.showFolderFiles(&empty.tree(), empty.id());
  // With no rows the box stays off, although no row is unticked.
  EXPECT_FALSE(table.checkBoxHeader()->isChecked());
}

TEST_F(FileTableTest, SelectAllTicksRowsAndRecords)
{
  VFSDirNode folder("Docs", nullptr);
  VFSFileNode *a = add(folder, {"a", 1, QDateTime()});
  VFSFileNode *b = add(folder, {"b", 1, QDateTime()}, true);
  table.showFolderFiles(&folder.tree(), folder.id());
  QSignalSpy spy(&table, &RdkFastTableWidget::selectAllFiles);
  table.onSelectAll(true);
  EXPECT_EQ(a->checked, 1);
  EXPECT_EQ(b->checked, 1);
  for (int row = 0; row < 2; row++) {
    EXPECT_EQ(table.item(row, 0)->checkState(), Qt::Checked);
    // The number kept beside the state has to follow it, or the two would disagree.
    EXPECT_EQ(table.item(row, 0)->data(Qt::UserRole).toInt(), 2);
  }
  table.onSelectAll(false);
  EXPECT_EQ(a->checked, 0);
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy.at(1).at(0).toBool(), false);

  VFSDirNode empty("Empty", nullptr);
  table.showFolderFiles(&empty.tree(), empty.id());
  table.onSelectAll(true);
  // Still two: with no rows to tick, the call sends no signal.
  EXPECT_EQ(spy.count(), 2);
}

TEST_F(FileTableTest, HeaderBoxClickSelectsAll)
{
  VFSDirNode folder("Docs", nullptr);
  VFSFileNode *a = add(folder, {"a", 1, QDateTime()});
  table.resize(500, 300);
  table.show();
  table.showFolderFiles(&folder.tree(), folder.id());
  QSignalSpy spy(&table, &RdkFastTableWidget::selectAllFiles);
  // (10, 10) lies in the first header section, which is 40 wide and holds the box.
  QTest::mouseClick(table.horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(a->checked, 1);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_TRUE(spy.at(0).at(0).toBool());
}

TEST_F(FileTableTest, PicturesFolderSwitchesToThumbnailsAndBack)
{
  VFSDirNode pictures("My Pictures", nullptr);
  add(pictures, {"a.jpg", 1, QDateTime()});
  VFSDirNode docs("Docs", nullptr);
  add(docs, {"a.txt", 1, QDateTime()});
  QSignalSpy spy(&table, &RdkFastTableWidget::ChangeFileListViewModeDisplay);

  table.showFolderFiles(&pictures.tree(), pictures.id());
  EXPECT_TRUE(table.isThumbnailMode());
  EXPECT_EQ(table.rowHeight(0), RdkFastTableWidget::kThumbnailRowHeight);
  table.showFolderFiles(&docs.tree(), docs.id());
  EXPECT_FALSE(table.isThumbnailMode());
  ASSERT_EQ(spy.count(), 2);
  // The signal carries 1 for thumbnails and 0 for the list.
  EXPECT_EQ(spy.at(0).at(0).toInt(), 1);
  EXPECT_EQ(spy.at(1).at(0).toInt(), 0);

  // A mode the user chose stays.
  table.onChangeToThumbnailMode();
  table.showFolderFiles(&pictures.tree(), pictures.id());
  table.showFolderFiles(&docs.tree(), docs.id());
  EXPECT_TRUE(table.isThumbnailMode());
  // No further signal: once the user has chosen, changing folders does not touch the mode.
  EXPECT_EQ(spy.count(), 2);
  table.onChangeToListMode();
  EXPECT_EQ(table.rowHeight(0), RdkFastTableWidget::kListRowHeight);
}

}  // namespace
