/*
 * Checks the folder tree beside the file table: how announced folders become items with counts,
 * and how ticks run between folders, files, the set of checked files and the table. The tests play
 * the worker, which changes the VFS tree and then announces a file by path and folder id, and the
 * user, who ticks and clicks. A top folder has to be announced before the files below it, or they
 * are not shown. Folders are looked up by id, so one that has gone is found missing instead of
 * being read.
 */
#include <QSignalSpy>
#include <QTest>

#include "engine/vfs_tree.h"
#include "gui/check_box_header.h"
#include "gui/file_table_widget.h"
#include "gui/folder_tree_widget.h"
#include "tests/gui_kit/gui_fixture.h"

namespace {

class FolderTreeTest : public GuiTest {
protected:
  // Joins the tree to the table, to the shared set of checked files and to the folders before
  // anything is announced.
  FolderTreeTest()
  {
    tree.setFileTable(&table);
    tree.setCheckedFiles(&checked);
    tree.setTree(&root.tree());
  }

  VFSFileNode *addFile(VFSDirNode *folder, const QString &name)
  {
    // The counter goes up first, so the starts run 4096, 8192 and on, and differ even between
    // folders.
    return folder->appendFile(VFSFileNode(name, folder, 100, QDateTime(), 10, 4096 * ++files, 0, 0, nullptr, 0));
  }
  // Announces the file's full path as the worker does.
  void announce(VFSFileNode *file, quint8 kind = 0)
  {
    tree.updateDirTreeInUI(file->parent->fullPath() + file->name, kind, file->parent->id());
  }
  QTreeWidgetItem *child(QTreeWidgetItem *item, const QString &name)
  {
    // An item's text is the folder's name followed by its count, so the name is matched with the
    // opening bracket; otherwise A would also find AB. The text is escaped, so this suits names
    // without markup characters.
    for (int index = 0; index < item->childCount(); index++)
      if (item->child(index)->text(0).startsWith(name + " ("))
        return item->child(index);
    return nullptr;
  }
  QStringList childNames(QTreeWidgetItem *item)
  {
    QStringList names;
    // Cuts the count off at the first bracket after a space, leaving the name.
    for (int index = 0; index < item->childCount(); index++)
      names << item->child(index)->text(0).section(" (", 0, 0);
    return names;
  }
  // QIcon has no comparison of its own, so icons are compared by the pixels they draw.
  static QImage iconImage(const QIcon &icon) { return icon.pixmap(16, 16).toImage(); }
  // Ticks or unticks a folder as a click on its box does.
  void tickFolder(QTreeWidgetItem *item, Qt::CheckState state)
  {
    // The slot is told the item but not the state, so the item has to carry the new state before
    // the call.
    item->setCheckState(0, state);
    tree.DirectotyChanged(item, 0);
  }
  void tickRow(int row, Qt::CheckState state)
  {
    table.item(row, 0)->setCheckState(state);
    tree.updateFileCheckState(row, 0);
  }

  // The root, the set and the table are declared before the tree that points to them, so the tree
  // is destroyed first.
  VFSDirNode root{"C:/", nullptr};
  // Owned by root; the tests use the pointer only as long as root keeps the folder.
  VFSDirNode *fileSystem = root.appendFolder("File System");
  int files = 0;
  RdkFolderTreeWidget::CheckedFiles checked;
  RdkFastTableWidget table;
  RdkFolderTreeWidget tree;
};

TEST_F(FolderTreeTest, FirstFileBuildsItsFoldersWithCounts)
{
  tree.updateTopLevelItemNameInUI("File System", fileSystem->id());
  VFSDirNode *b = fileSystem->appendFolder("A")->appendFolder("B");
  VFSFileNode *f = addFile(b, "f.txt");
  addFile(b, "g.txt");
  announce(f);

  QTreeWidgetItem *top = tree.topLevelItem(0);
  // Counts what lies directly in the folder: here the one folder A, not the files deeper down.
  EXPECT_EQ(top->text(0), "File System (<span style=\"color:#0064ff;\">1</span>)");
  EXPECT_TRUE(top->isExpanded());
  QTreeWidgetItem *a = child(top, "A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->text(0), "A (<span style=\"color:#0064ff;\">1</span>)");
  QTreeWidgetItem *bItem = child(a, "B");
  ASSERT_NE(bItem, nullptr);
  // g.txt was never announced but is counted, as the number is read from the folder and not added
  // up from announcements.
  EXPECT_EQ(bItem->text(0), "B (<span style=\"color:#0064ff;\">2</span>)");
  EXPECT_EQ(tree.folderOf(bItem), b);
  // The folder without items below it and the one with an open branch have different icons.
  EXPECT_EQ(iconImage(bItem->icon(0)), iconImage(QIcon(":/Resources/unfolder16x16.png")));
  EXPECT_EQ(iconImage(a->icon(0)), iconImage(QIcon(":/Resources/exfolder16x16.png")));
  EXPECT_EQ(bItem->checkState(0), Qt::Unchecked);

  // A second file only refreshes the counts.
  announce(addFile(b, "h.txt"));
  EXPECT_EQ(a->childCount(), 1);
  EXPECT_EQ(bItem->text(0), "B (<span style=\"color:#0064ff;\">3</span>)");
}

TEST_F(FolderTreeTest, OnlyTheFirstLevelIsSorted)
{
  tree.updateTopLevelItemNameInUI("File System", fileSystem->id());
  VFSDirNode *a = fileSystem->appendFolder("A");
  for (const char *name : {"Z", "M", "A"}) {
    // A exists already, so it is taken again here; a second folder of the same name would spoil
    // the order checked below.
    VFSDirNode *folder = QString(name) == "A" ? a : fileSystem->appendFolder(name);
    announce(addFile(folder, "f"));
  }
  for (const char *name : {"Y", "C", "Q"})
    announce(addFile(a->appendFolder(name), "f"));
  QTreeWidgetItem *top = tree.topLevelItem(0);
  EXPECT_EQ(childNames(top), QStringList({"A", "M", "Z"}));
  // One level deeper the folders keep the order in which they were announced.
  EXPECT_EQ(childNames(child(top, "A")), QStringList({"Y", "C", "Q"}));
}

TEST_F(FolderTreeTest, PartitionModeSortsOneLevelDown)
{
  tree.setWizardMode(3);
  VFSDirNode disk("/dev/x", nullptr);
  tree.setTree(&disk.tree());
  VFSDirNode *first = disk.appendFolder("Partition 1");
  VFSDirNode *second = disk.appendFolder("Partition 2");
  tree.updateTopLevelItemNameInUI("Partition 1", first->id());
  tree.updateTopLevelItemNameInUI("Partition 2", second->id());
  VFSDirNode *raw = second->appendFolder("Raw Files");
  VFSDirNode *listed = second->appendFolder("File System");
  // These paths start with the image's own name, which the partition and the folders follow.
  for (const char *name : {"jpg", "doc", "bmp"})
    tree.updateDirTreeForImageInUI("x/Partition 2/Raw Files/" + QString(name) + "/f", 1,
                                   raw->appendFolder(name)->id());
  tree.updateDirTreeForImageInUI("x/Partition 2/File System/f", 1, listed->id());

  QTreeWidgetItem *top = tree.topLevelItem(1);
  // The first partition stays empty, so the files went to the partition they name.
  EXPECT_EQ(tree.topLevelItem(0)->childCount(), 0);
  // In this mode the folders right below a partition keep their order, and sorting starts one
  // level further down.
  EXPECT_EQ(childNames(top), QStringList({"Raw Files", "File System"}));
  EXPECT_EQ(childNames(child(top, "Raw Files")), QStringList({"bmp", "doc", "jpg"}));
}

TEST_F(FolderTreeTest, PathStripping)
{
  // The first function drops a drive letter wherever it stands, so d:/a/e:/b becomes a/b. The
  // second drops everything up to the first slash, so the same path becomes a/e:/b. It gives an
  // empty text for a path that starts with a slash or has none.
  const struct {
    const char *path;
    const char *letterless;
    const char *imageRelative;
  } cases[] = {
      {"C:/File System/x/f", "File System/x/f", "File System/x/f"},
      {"No Letter/Raw Files/f", "No Letter/Raw Files/f", "Raw Files/f"},
      {"/abs/Raw Files/f", "/abs/Raw Files/f", ""},
      {"d:/a/e:/b", "a/b", "a/e:/b"},
      {"plain", "plain", ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(RdkFolderTreeWidget::stripDriveLetters(c.path), c.letterless) << c.path;
    EXPECT_EQ(RdkFolderTreeWidget::stripImageRoot(c.path), c.imageRelative) << c.path;
  }
}

TEST_F(FolderTreeTest, FolderNameIsShownAsText)
{
  tree.updateTopLevelItemNameInUI("File System", fileSystem->id());
  VFSDirNode *odd = fileSystem->appendFolder("<img src=x>&co");
  announce(addFile(odd, "f"));
  QTreeWidgetItem *item = tree.topLevelItem(0)->child(0);
  // The item's text is markup because of the coloured count, so the name has to be escaped or it
  // would be taken for a tag.
  EXPECT_EQ(item->text(0), "&lt;img src=x&gt;&amp;co (<span style=\"color:#0064ff;\">1</span>)");
}

// The count's blue is kept off the selection's own colour: a selected row
// paints no count-blue pixel, an unselected one does.
TEST_F(FolderTreeTest, TheSelectedFolderCountIsReadable)
{
  tree.updateTopLevelItemNameInUI("File System", fileSystem->id());
  VFSDirNode *pics = fileSystem->appendFolder("pic1");
  announce(addFile(pics, "f"));
  tree.resize(300, 200);
  tree.show();
  QTreeWidgetItem *item = tree.topLevelItem(0)->child(0);
  auto countBluePixels = [&] {
    const QImage shot = tree.viewport()->grab(tree.visualItemRect(item)).toImage();
    int blue = 0;
    for (int y = 0; y < shot.height(); y++)
      for (int x = 0; x < shot.width(); x++) {
        const QColor pixel = shot.pixelColor(x, y);
        // Allows for smoothed edges around #0064ff: red below 30, green within 24 of 100, blue
        // above 220.
        blue += pixel.red() < 30 && qAbs(pixel.green() - 0x64) < 25 && pixel.blue() > 220 ? 1 : 0;
      }
    return blue;
  };
  // Makes sure that the first count is taken from an unselected row; without it the test would
  // prove nothing about the difference.
  tree.clearSelection();
  EXPECT_GT(countBluePixels(), 0);
  item->setSelected(true);
  EXPECT_EQ(countBluePixels(), 0);
}

TEST_F(FolderTreeTest, SignalForAnUnknownTopFolderIsIgnored)
{
  VFSDirNode *raw = root.appendFolder("Raw Files");
  tree.updateTopLevelItemNameInUI("File System", fileSystem->id());
  // Raw Files was never announced as a top folder, so this file has no item to go under.
  announce(addFile(raw->appendFolder("jpg"), "f"));
  // Nor may the file end up under the one top item that does exist.
  EXPECT_EQ(tree.topLevelItem(0)->childCount(), 0);
}

// One engine may fill the folders of several partitions, and the top folders
// show in the order they were announced: a file goes under the item of its
// own top folder, whatever slot its engine has, and a filtered row ticks its
// own folder.
TEST_F(FolderTreeTest, FilesGoUnderTheirOwnTopFolderWhateverTheirEngine)
{
  tree.setWizardMode(3);
  VFSDirNode disk("disk.img", nullptr);
  tree.setTree(&disk.tree());
  // First among the folders but announced last, so its position in the VFS tree and its position
  // among the items differ.
  VFSDirNode *raw = disk.appendFolder("Raw Files");
  VFSDirNode *first = disk.appendFolder("0 NTFS");
  VFSDirNode *second = disk.appendFolder("1 FAT16");
  tree.updateTopLevelItemNameInUI("0 NTFS", first->id());
  tree.updateTopLevelItemNameInUI("1 FAT16", second->id());
  tree.updateTopLevelItemNameInUI("Raw Files", raw->id());
  VFSDirNode *docs = second->appendFolder("File System")->appendFolder("docs");
  VFSDirNode *jpg = raw->appendFolder("jpg");
  const struct {
    VFSDirNode *folder;
    quint8 slot;
    // The slot never equals the top item expected: slot 0 goes to item 1, slot 1 to item 2 and
    // slot 2 to item 0. Code that used the slot as an index would fail in all three cases.
    int top;
  } cases[] = {{docs, 0, 1}, {jpg, 1, 2}, {first->appendFolder("File System"), 2, 0}};
  QVector<VFSFileNode *> results;
  for (const auto &c : cases) {
    VFSFileNode *file = addFile(c.folder, "f");
    results << file;
    tree.updateDirTreeForImageInUI(c.folder->fullPath() + file->name, c.slot, c.folder->id());
  }
  for (int top = 0; top < 3; top++)
    EXPECT_EQ(tree.topLevelItem(top)->childCount(), 1) << top;
  QTreeWidgetItem *docsItem = child(child(tree.topLevelItem(1), "File System"), "docs");
  ASSERT_NE(docsItem, nullptr);
  EXPECT_EQ(tree.folderOf(docsItem), docs);
  EXPECT_EQ(tree.folderOf(child(tree.topLevelItem(2), "jpg")), jpg);

  tree.setFilterResults(&results);
  // A filtered row has no path here, so its folder has to be found through the record alone.
  table.addFileRow(QString(), "f", QDateTime(), 10, results[0]);
  tickRow(0, Qt::Checked);
  EXPECT_EQ(tree.folderItemOfFile(results[0]), docsItem);
  EXPECT_EQ(docsItem->checkState(0), Qt::Checked);
}

// The worker may drop a folder, or the whole tree, between announcing it and
// the window taking the announcement in; an item may outlive its folder too.
// Neither is read: the announcement adds nothing, the item shows no files.
TEST_F(FolderTreeTest, AFolderGoneSinceItsAnnouncementIsNotRead)
{
  VFSDirNode *raw = root.appendFolder("Raw Files");
  const VFSFolderId rawId = raw->id();
  tree.updateTopLevelItemNameInUI("File System", fileSystem->id());
  VFSDirNode *kept = fileSystem->appendFolder("kept");
  announce(addFile(kept, "f"));
  QTreeWidgetItem *keptItem = child(tree.topLevelItem(0), "kept");
  ASSERT_NE(keptItem, nullptr);
  const QString keptText = keptItem->text(0);

  VFSDirNode *gone = fileSystem->appendFolder("gone");
  VFSFileNode *lost = addFile(gone, "g");
  // The path and the ids are copied while the folders still exist, since the records go with them.
  const QString lostPath = gone->fullPath() + lost->name;
  const VFSFolderId goneId = gone->id();
  const VFSFolderId keptId = kept->id();
  // Index 1 is gone, added after kept; on the next line index 1 of the root is Raw Files, added
  // after File System.
  fileSystem->removeFolderAt(1);
  root.removeFolderAt(1);
  tree.updateDirTreeInUI(lostPath, 0, goneId);
  tree.updateTopLevelItemNameInUI("Raw Files", rawId);
  EXPECT_EQ(child(tree.topLevelItem(0), "gone"), nullptr);
  // The top folder was removed before its announcement came in, so no item is made for it.
  EXPECT_EQ(tree.topLevelItemCount(), 1);

  // This drops kept as well, while its item stays in the tree.
  fileSystem->clear();
  tree.updateDirTreeInUI("C:/File System/kept/h", 0, keptId);
  // The item keeps its last text, as there is no folder left to count.
  EXPECT_EQ(keptItem->text(0), keptText);
  EXPECT_EQ(tree.folderOf(keptItem), nullptr);
  tree.showFolder(keptItem);
  EXPECT_EQ(table.rowCount(), 0);
  tickFolder(keptItem, Qt::Checked);
  // With no folder behind the item there is nothing to tick, so the box goes back.
  EXPECT_EQ(keptItem->checkState(0), Qt::Unchecked);
  EXPECT_TRUE(checked.isEmpty());
}

// Adds a fixed tree for the tests of ticks: File System holds A, A holds a.txt and the folder B,
// and B holds f.txt and g.txt. The files are announced, so the items can be looked up once and
// used in each test.
class FolderTicksTest : public FolderTreeTest {
protected:
  FolderTicksTest()
  {
    // Comes first, as the announcements below need this item to hang their folders under.
    tree.updateTopLevelItemNameInUI("File System", fileSystem->id());
    a = fileSystem->appendFolder("A");
    b = a->appendFolder("B");
    inA = addFile(a, "a.txt");
    f = addFile(b, "f.txt");
    g = addFile(b, "g.txt");
    announce(inA);
    announce(f);
    announce(g);
    top = tree.topLevelItem(0);
    aItem = child(top, "A");
    bItem = child(aItem, "B");
  }

  VFSDirNode *a, *b;
  VFSFileNode *inA, *f, *g;
  QTreeWidgetItem *top, *aItem, *bItem;
};

TEST_F(FolderTicksTest, TickingAFolderTicksEverythingBelow)
{
  tickFolder(aItem, Qt::Checked);
  EXPECT_EQ(bItem->checkState(0), Qt::Checked);
  // A is the only folder below the top, so ticking it makes the top fully ticked and not partly.
  EXPECT_EQ(top->checkState(0), Qt::Checked);
  EXPECT_EQ(checked.size(), 3);
  for (VFSFileNode *file : {inA, f, g}) {
    EXPECT_EQ(file->checked, 1);
    // The set maps a file to itself, so key and value are the same pointer.
    EXPECT_EQ(checked.value(file), file);
  }
  tickFolder(aItem, Qt::Unchecked);
  EXPECT_EQ(bItem->checkState(0), Qt::Unchecked);
  EXPECT_EQ(top->checkState(0), Qt::Unchecked);
  EXPECT_TRUE(checked.isEmpty());
  EXPECT_EQ(g->checked, 0);
}

TEST_F(FolderTicksTest, TickingFilesRunsUpToTheTop)
{
  // Show B as a label click does.
  QSignalSpy shown(&tree, &RdkFolderTreeWidget::SetCurrentRootInPageFiles);
  tree.resize(300, 300);
  tree.expandAll();
  tree.show();
  const QRect rect = tree.visualItemRect(bItem);
  // Sixty pixels in from the item's left edge is past the box and on the label, so the click shows
  // the folder and does not tick it.
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 60, rect.center().y()));
  ASSERT_EQ(shown.count(), 1);
  ASSERT_EQ(tree.currentFolderItem(), bItem);
  // Puts f.txt in row 0 and g.txt in row 1, which the ticks below rely on.
  table.sortItems(1);

  tickRow(0, Qt::Checked);
  EXPECT_EQ(f->checked, 1);
  EXPECT_EQ(checked.keys(), QList<VFSFileNode *>({f}));
  // One of B's two files is ticked, and the partial state runs on up through A to the top.
  EXPECT_EQ(bItem->checkState(0), Qt::PartiallyChecked);
  EXPECT_EQ(aItem->checkState(0), Qt::PartiallyChecked);
  EXPECT_EQ(top->checkState(0), Qt::PartiallyChecked);
  EXPECT_FALSE(table.checkBoxHeader()->isChecked());

  tickRow(1, Qt::Checked);
  EXPECT_EQ(bItem->checkState(0), Qt::Checked);
  EXPECT_EQ(aItem->checkState(0), Qt::PartiallyChecked);  // a.txt is not ticked
  EXPECT_EQ(top->checkState(0), Qt::PartiallyChecked);
  EXPECT_TRUE(table.checkBoxHeader()->isChecked());

  // The header box unticks both; the folders follow.
  table.onSelectAll(false);
  EXPECT_TRUE(checked.isEmpty());
  EXPECT_EQ(bItem->checkState(0), Qt::Unchecked);
  EXPECT_EQ(top->checkState(0), Qt::Unchecked);
}

TEST_F(FolderTicksTest, CheckBoxClickKeepsTheShownFolder)
{
  tree.resize(300, 300);
  tree.expandAll();
  tree.show();
  QSignalSpy shown(&tree, &RdkFolderTreeWidget::SetCurrentRootInPageFiles);
  const QRect aRect = tree.visualItemRect(aItem);
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, QPoint(aRect.left() + 60, aRect.center().y()));
  ASSERT_EQ(tree.currentFolderItem(), aItem);
  // Only a.txt, which lies directly in A; the files of B are not listed with it.
  EXPECT_EQ(table.rowCount(), 1);

  // The style is asked where it draws the box, as its place differs between styles. Without the
  // check indicator among the features there would be no box to place.
  QStyleOptionViewItem option;
  option.initFrom(tree.viewport());
  option.rect = tree.visualItemRect(bItem);
  option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
  const QRect box = tree.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &tree);
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, box.center());
  EXPECT_EQ(bItem->checkState(0), Qt::Checked);
  EXPECT_EQ(tree.currentFolderItem(), aItem);
  EXPECT_EQ(shown.count(), 1);
  EXPECT_EQ(table.rowCount(), 1);
  // Both files of B, though the table shows A and so has no row for them.
  EXPECT_EQ(checked.size(), 2);
  EXPECT_EQ(aItem->checkState(0), Qt::PartiallyChecked);
}

TEST_F(FolderTicksTest, EmptyFolderStaysUnticked)
{
  VFSDirNode *empty = a->appendFolder("Empty");
  // Announced through a file that was later taken off again.
  VFSFileNode *gone = addFile(empty, "x");
  announce(gone);
  empty->clear();
  // Shows B's two files first, so that the empty table below is the work of the tick.
  table.showFolderFiles(&b->tree(), b->id());
  QTreeWidgetItem *item = child(aItem, "Empty");
  ASSERT_NE(item, nullptr);
  tickFolder(item, Qt::Checked);
  // A folder without files has nothing to tick, so its box does not stay on.
  EXPECT_EQ(item->checkState(0), Qt::Unchecked);
  EXPECT_EQ(table.rowCount(), 0);
  EXPECT_TRUE(checked.isEmpty());
}

TEST_F(FolderTicksTest, FilterTicksRefreshEachFilesOwnFolder)
{
  // The results come from two folders, so the ticked row's own folder has to be refreshed and not
  // one shown folder.
  QVector<VFSFileNode *> results{f, inA};
  tree.setFilterResults(&results);
  table.setRowCount(0);
  table.addFileRow(QString(), f->name, QDateTime(), f->size, f);
  table.addFileRow(QString(), inA->name, QDateTime(), inA->size, inA);
  tickRow(0, Qt::Checked);
  // g.txt lies in B as well but is not among the results, so B is only partly ticked.
  EXPECT_EQ(bItem->checkState(0), Qt::PartiallyChecked);
  EXPECT_EQ(tree.folderItemOfFile(inA), aItem);

  table.onSelectAll(true);
  // Only the two rows shown are ticked; g.txt stays out although its folder is affected.
  EXPECT_EQ(checked.size(), 2);
  EXPECT_EQ(aItem->checkState(0), Qt::PartiallyChecked);
  // The header box speaks for the rows shown, so it is on while the folders are only partly
  // ticked.
  EXPECT_TRUE(table.checkBoxHeader()->isChecked());
  table.onSelectAll(false);
  EXPECT_TRUE(checked.isEmpty());
  EXPECT_EQ(aItem->checkState(0), Qt::Unchecked);
  EXPECT_FALSE(table.checkBoxHeader()->isChecked());
}

}  // namespace
