// The folder tree and the file table following the real worker over a FAT
// image: every folder that holds files gets an item, and a folder's item
// lists its files in the table.
#include <QCoreApplication>
#include <QFileInfo>

#include "engine/recovery_engine_table.h"
#include "engine/recovery_job_context.h"
#include "engine/recovery_thread.h"
#include "engine/found_file_registry.h"
#include "engine/volume.h"
#include "gui/file_table_widget.h"
#include "gui/folder_tree_widget.h"
#include "tests/engine/scan_fixture.h"
#include "tests/engine/tsk_fixtures.h"
#include "tests/gui_kit/gui_fixture.h"

namespace {

using scanfixture::filesBelow;
using scanfixture::gradientPpm;

// The items below `item` whose folders hold files, with the files they hold.
void collectFilled(const RdkFolderTreeWidget &tree, QTreeWidgetItem *item, QList<QTreeWidgetItem *> *filled,
                   int *files)
{
  VFSDirNode *folder = tree.folderOf(item);
  if (folder && folder->fileCount() > 0 && !filled->contains(item)) {
    filled->append(item);
    *files += folder->fileCount();
  }
  for (int index = 0; index < item->childCount(); index++)
    collectFilled(tree, item->child(index), filled, files);
}

class ScanResultsViewTest : public GuiTest {};

TEST_F(ScanResultsViewTest, RealScanFillsTheTreeAndTheTable)
{
  tskfixture::require_fixture_tools();
  REQUIRE_TOOL("/usr/bin/cjpeg");
  const std::string image = tskfixture::make_fat(scratch);
  // A photo in space no directory entry names: only carving finds it.
  testsupport::write_file(scratch.file("in.ppm"), gradientPpm(160, 120));
  tskfixture::must_run("/usr/bin/cjpeg -outfile " + scratch.file("photo.jpg") + " " + scratch.file("in.ppm"));
  tskfixture::must_run("/usr/bin/dd if=" + scratch.file("photo.jpg") + " of=" + image +
                       " bs=1M seek=12 conv=notrunc status=none");
  const QString imagePath = QString::fromStdString(image);
  ImageVolume volume("fat.img", imagePath, QFileInfo(imagePath).size(), 0, 512, FsCodeFat16, 1);
  RecoveryJobContext job;
  job.selectedVolume = &volume;
  job.wizardMode = WizardModeFiles;
  {
    RdkFastTableWidget table;
    RdkFolderTreeWidget tree;
    tree.setFileTable(&table);
    tree.setCheckedFiles(&job.checkedFiles);
    tree.setTree(&job.tree);
    {
      RdkRecoveryThread thread(&job);
      QObject::connect(&thread, &RdkRecoveryThread::updateTopLevelItemNameInThread, &tree,
                       &RdkFolderTreeWidget::updateTopLevelItemNameInUI);
      QObject::connect(&thread, &RdkRecoveryThread::updateDirTreeInThread, &tree,
                       &RdkFolderTreeWidget::updateDirTreeForImageInUI);
      thread.setMode(RecoveryThreadScan);
      thread.start();
      ASSERT_TRUE(thread.wait(120000));
      QCoreApplication::processEvents();
    }

    ASSERT_TRUE(job.rootFolder);
    ASSERT_EQ(tree.topLevelItemCount(), 2);
    EXPECT_TRUE(tree.topLevelItem(0)->text(0).startsWith("File System ("));
    EXPECT_TRUE(tree.topLevelItem(1)->text(0).startsWith("Raw Files ("));
    for (int top = 0; top < 2; top++) {
      QList<QTreeWidgetItem *> filled;
      int files = 0;
      collectFilled(tree, tree.topLevelItem(top), &filled, &files);
      EXPECT_EQ(files, filesBelow(job.rootFolder->folderAt(top))) << top;
      EXPECT_GE(files, 1) << top;
      for (QTreeWidgetItem *item : filled) {
        VFSDirNode *folder = tree.folderOf(item);
        table.showFolderFiles(&job.tree, folder->id());
        ASSERT_EQ(table.rowCount(), folder->fileCount());
        QStringList names;
        for (int index = 0; index < folder->fileCount(); index++)
          names << folder->fileAt(index)->name;
        for (int row = 0; row < table.rowCount(); row++)
          EXPECT_TRUE(names.contains(table.item(row, 1)->text()));
      }
    }

    // Ticking the top folder of the listed files puts every one in the map.
    QTreeWidgetItem *listed = tree.topLevelItem(0);
    listed->setCheckState(0, Qt::Checked);
    tree.DirectotyChanged(listed, 0);
    EXPECT_EQ(job.checkedFiles.size(), filesBelow(job.rootFolder->folderAt(0)));
  }
  job.checkedFiles.clear();
  job.engines.closeAll();
}

}  // namespace
