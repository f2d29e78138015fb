// The results page's folder tree: it follows the folders the worker reports,
// each with its entry count, shows a clicked folder's files in the file table,
// and carries the ticks down to every file below a folder and up to the
// folders above, keeping the job's map of ticked files in step.
#pragma once

#include <QHash>
#include <QIcon>
#include <QMap>
#include <QTreeWidget>
#include <QVector>

#include "engine/vfs_tree.h"

class RdkFastTableWidget;

class RdkFolderTreeWidget : public QTreeWidget {
  Q_OBJECT
public:
  using CheckedFiles = QMap<VFSFileNode *, VFSFileNode *>;

  explicit RdkFolderTreeWidget(QWidget *parent = nullptr);

  // The table that shows the current folder; its row ticks and select-all box
  // are wired to the tree here.
  void setFileTable(RdkFastTableWidget *table);
  void setCheckedFiles(CheckedFiles *checkedFiles) { checkedFiles_ = checkedFiles; }
  // The tree the worker fills; the folders it announces are looked up there,
  // and one no longer in it is ignored.
  void setTree(const VFSTree *tree) { tree_ = tree; }
  const VFSTree *tree() const { return tree_; }
  // In partition recovery (mode 3) the partitions form the first level.
  void setWizardMode(int mode) { wizardMode_ = mode; }
  // The root text of a mounted partition ("sdb1:/"), which leads every path
  // the worker reports for it; empty for other volumes.
  void setRootText(const QString &rootText) { rootText_ = rootText; }
  // The files the table lists while a name filter is active; null without one.
  void setFilterResults(const QVector<VFSFileNode *> *results) { filterResults_ = results; }

  QTreeWidgetItem *currentFolderItem() const { return currentFolder_; }
  static VFSFolderId folderIdOf(const QTreeWidgetItem *item);
  // The item's folder as the tree holds it now; null when it is gone. Where
  // the worker may change the tree, the caller holds tree()->lock() for
  // reading for as long as it uses the folder.
  VFSDirNode *folderOf(const QTreeWidgetItem *item) const;
  QTreeWidgetItem *folderItemOfFile(const VFSFileNode *file) const;
  // Forgets every item (a new scan replaces the records they show).
  void clearFolders();
  // The first folder, top down, that holds files of its own; null when none does.
  QTreeWidgetItem *firstFolderWithFiles() const;
  // Makes the item the current folder and lists its files, as a click on its
  // name does.
  void showFolder(QTreeWidgetItem *item);

  static QString folderText(const QString &name, int entries);
  static QString stripDriveLetters(QString path);
  static QString stripImageRoot(const QString &path);

signals:
  void SetCurrentRootInPageFiles(VFSFolderId folder);

public slots:
  void updateTopLevelItemNameInUI(QString name, VFSFolderId folder);
  void updateDirTreeInUI(QString path, quint8 kind, VFSFolderId folder);
  void updateDirTreeForImageInUI(QString path, quint8 kind, VFSFolderId folder);
  void DirectotyChanged(QTreeWidgetItem *item, int column);
  void ChangeDirImage(QTreeWidgetItem *item);
  void updateFileCheckState(int row, int column);
  void updateDirTreeCheckState(bool checked);

protected:
  void mousePressEvent(QMouseEvent *event) override;

private:
  // The top-level item that shows the folder's top folder; null when none
  // does. Under the tree's lock.
  QTreeWidgetItem *topItemOf(const VFSDirNode *folder) const;
  QTreeWidgetItem *newFolderItem(const QString &text, const QIcon &icon);
  // Leaves an item that already shows the icon alone: every change repaints.
  static void showIcon(QTreeWidgetItem *item, const QIcon &icon);
  // Places a new child among its siblings in the order of their texts.
  static void insertSorted(QTreeWidgetItem *parent, QTreeWidgetItem *child);
  QTreeWidgetItem *addChildFolderItem(QTreeWidgetItem *parent, const QString &name);
  QTreeWidgetItem *findFolderItem(QTreeWidgetItem *item, QStringList &parts) const;
  void updateFolderPath(const QString &path, VFSFolderId folder);
  // The lock to hold while folders of the tree are looked at; null without a tree.
  QReadWriteLock *treeLock() const { return tree_ ? &tree_->lock() : nullptr; }
  void showFolderText(QTreeWidgetItem *item, VFSDirNode *folder);
  void setCurrentFolderItem(QTreeWidgetItem *item);
  void setFolderCheckState(QTreeWidgetItem *item, Qt::CheckState state);
  void refreshFolderCheckState(QTreeWidgetItem *item);
  void setFileChecked(bool checked, VFSFileNode *file);
  void markFolderFiles(const QTreeWidgetItem *item, bool checked);

  // Made once: an icon made from its file reads and decodes the picture.
  const QIcon collapsedIcon_;
  const QIcon expandedIcon_;
  RdkFastTableWidget *table_ = nullptr;
  CheckedFiles *checkedFiles_ = nullptr;
  const VFSTree *tree_ = nullptr;
  const QVector<VFSFileNode *> *filterResults_ = nullptr;
  int wizardMode_ = 0;
  QString rootText_;
  QTreeWidgetItem *currentFolder_ = nullptr;
  QHash<const QTreeWidgetItem *, QHash<QString, QTreeWidgetItem *>> children_;
  int pressX_ = -1;
};
