#include "gui/folder_tree_widget.h"

#include <QMouseEvent>
#include <QReadLocker>
#include <QRegularExpression>

#include "engine/folder_names.h"
#include "engine/vfs_tree.h"
#include "gui/check_box_header.h"
#include "gui/file_table_widget.h"
#include "gui/folder_item_delegate.h"

namespace {

constexpr int kStateRole = Qt::UserRole;
constexpr int kFolderRole = Qt::UserRole + 1;
// A click this far right of an item's edge lands beyond its check box.
constexpr int kCheckBoxWidth = 16;

int storedState(const QTreeWidgetItem *item)
{
  return item->data(0, kStateRole).toInt();
}

void setStoredState(QTreeWidgetItem *item, int state)
{
  item->setData(0, kStateRole, state);
}

int entryCount(const VFSDirNode *folder)
{
  return folder->folderCount() + folder->fileCount();
}

}  // namespace

RdkFolderTreeWidget::RdkFolderTreeWidget(QWidget *parent)
    : QTreeWidget(parent), collapsedIcon_(QStringLiteral(":/Resources/exfolder16x16.png")),
      expandedIcon_(QStringLiteral(":/Resources/unfolder16x16.png"))
{
  setColumnCount(1);
  setHeaderHidden(true);
  // Every row is one line beside a 16-pixel icon. Laying out each row's rich
  // text to learn its height made every change to one item cost a pass over
  // all rows above it.
  setUniformRowHeights(true);
  setItemDelegate(new RdkFolderItemDelegate(this));
  connect(this, &QTreeWidget::itemClicked, this, &RdkFolderTreeWidget::DirectotyChanged);
  connect(this, &QTreeWidget::itemExpanded, this, &RdkFolderTreeWidget::ChangeDirImage);
  connect(this, &QTreeWidget::itemCollapsed, this, &RdkFolderTreeWidget::ChangeDirImage);
}

void RdkFolderTreeWidget::setFileTable(RdkFastTableWidget *table)
{
  table_ = table;
  connect(table, &QTableWidget::cellClicked, this, &RdkFolderTreeWidget::updateFileCheckState);
  connect(table, &RdkFastTableWidget::selectAllFiles, this, &RdkFolderTreeWidget::updateDirTreeCheckState);
}

VFSFolderId RdkFolderTreeWidget::folderIdOf(const QTreeWidgetItem *item)
{
  return item ? item->data(0, kFolderRole).value<VFSFolderId>() : 0;
}

VFSDirNode *RdkFolderTreeWidget::folderOf(const QTreeWidgetItem *item) const
{
  return tree_ ? tree_->folder(folderIdOf(item)) : nullptr;
}

void RdkFolderTreeWidget::clearFolders()
{
  currentFolder_ = nullptr;
  children_.clear();
  clear();
}

QString RdkFolderTreeWidget::folderText(const QString &name, int entries)
{
  // The name comes off the disk: it is shown as text, never read as markup.
  return QStringLiteral("%1 (<span style=\"color:#0064ff;\">%2</span>)")
      .arg(name.toHtmlEscaped(), QString::number(entries));
}

QString RdkFolderTreeWidget::stripDriveLetters(QString path)
{
  static const QRegularExpression letter(QStringLiteral("[A-Za-z]:/"));
  return path.remove(letter);
}

QString RdkFolderTreeWidget::stripImageRoot(const QString &path)
{
  const int slash = path.indexOf(QLatin1Char('/'));
  return slash >= 1 ? path.mid(slash + 1) : QString();
}

QTreeWidgetItem *RdkFolderTreeWidget::topItemOf(const VFSDirNode *folder) const
{
  // The engine's slot is no guide: one engine fills the folders of several
  // partitions, and the top folders are shown in the order they were
  // announced, not in the order of the engines.
  const VFSDirNode *top = folder;
  while (top != nullptr && top->parent != nullptr && top->parent->parent != nullptr)
    top = top->parent;
  if (top == nullptr || top->parent == nullptr)
    return nullptr;
  const VFSFolderId id = top->id();
  for (int index = 0; index < topLevelItemCount(); index++)
    if (folderIdOf(topLevelItem(index)) == id)
      return topLevelItem(index);
  return nullptr;
}

QTreeWidgetItem *RdkFolderTreeWidget::newFolderItem(const QString &text, const QIcon &icon)
{
  auto *item = new QTreeWidgetItem;
  item->setText(0, text);
  item->setIcon(0, icon);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(0, Qt::Unchecked);
  setStoredState(item, Qt::Unchecked);
  return item;
}

void RdkFolderTreeWidget::showIcon(QTreeWidgetItem *item, const QIcon &icon)
{
  if (item->icon(0).cacheKey() != icon.cacheKey())
    item->setIcon(0, icon);
}

void RdkFolderTreeWidget::insertSorted(QTreeWidgetItem *parent, QTreeWidgetItem *child)
{
  // Sorting all the children again for each new one grew with the square of
  // their number. Names differ, so the texts never tie and the place is the
  // one a stable sort would give.
  int low = 0;
  int high = parent->childCount();
  while (low < high) {
    const int middle = (low + high) / 2;
    if (parent->child(middle)->text(0).compare(child->text(0)) < 0)
      low = middle + 1;
    else
      high = middle;
  }
  parent->insertChild(low, child);
}

QTreeWidgetItem *RdkFolderTreeWidget::addChildFolderItem(QTreeWidgetItem *parent, const QString &name)
{
  QTreeWidgetItem *child = newFolderItem(name.toHtmlEscaped(), collapsedIcon_);
  children_[parent].insert(name, child);
  return child;
}

QTreeWidgetItem *RdkFolderTreeWidget::findFolderItem(QTreeWidgetItem *item, QStringList &parts) const
{
  while (!parts.isEmpty()) {
    QTreeWidgetItem *child = children_.value(item).value(parts.first());
    if (!child)
      break;
    item = child;
    parts.removeFirst();
  }
  return item;
}

void RdkFolderTreeWidget::updateTopLevelItemNameInUI(QString name, VFSFolderId folder)
{
  QString shown = name;
  if (folder != 0) {
    QReadLocker lock(treeLock());
    const VFSDirNode *record = tree_ ? tree_->folder(folder) : nullptr;
    // Announced for a tree that was dropped since.
    if (!record)
      return;
    shown = shownFolderName(record);
  }
  QTreeWidgetItem *item = newFolderItem(shown.toHtmlEscaped(), expandedIcon_);
  item->setData(0, kFolderRole, QVariant::fromValue(folder));
  addTopLevelItem(item);
}

void RdkFolderTreeWidget::updateDirTreeInUI(QString path, quint8, VFSFolderId folder)
{
  // Only the volume's own root text goes: it need not look like a drive
  // letter, and a folder name that does stays as it is.
  if (!rootText_.isEmpty() && path.startsWith(rootText_))
    path = path.mid(rootText_.size());
  else
    path = stripDriveLetters(path);
  updateFolderPath(path, folder);
}

void RdkFolderTreeWidget::updateDirTreeForImageInUI(QString path, quint8, VFSFolderId folder)
{
  updateFolderPath(stripImageRoot(path), folder);
}

void RdkFolderTreeWidget::showFolderText(QTreeWidgetItem *item, VFSDirNode *folder)
{
  item->setData(0, kFolderRole, QVariant::fromValue(folder->id()));
  item->setText(0, folderText(shownFolderName(folder), entryCount(folder)));
}

void RdkFolderTreeWidget::updateFolderPath(const QString &path, VFSFolderId folderId)
{
  if (!tree_)
    return;
  QReadLocker lock(&tree_->lock());
  VFSDirNode *folder = tree_->folder(folderId);
  // Every top folder is announced before its first file; a signal for one
  // that was not has nowhere to go, nor has one for a folder gone since.
  QTreeWidgetItem *top = folder ? topItemOf(folder) : nullptr;
  if (!top)
    return;
  if (!top->isExpanded())
    top->setExpanded(true);

  const int slash = path.lastIndexOf(QLatin1Char('/'));
  const QString name = path.mid(slash + 1);
  const QString parentPath = slash >= 0 ? path.left(slash) : QStringLiteral(".");
  QStringList parts = parentPath.split(QLatin1Char('/'));
  parts.removeFirst();

  QTreeWidgetItem *item = findFolderItem(top, parts);
  while (!parts.isEmpty() && parentPath != QLatin1String(".")) {
    VFSDirNode *record = folder;
    for (int up = 0; up < parts.size() && record; up++)
      record = record->parent;
    if (!record)
      break;
    if (!item->isExpanded())
      showIcon(item, collapsedIcon_);
    showFolderText(item, record);
    QTreeWidgetItem *child = addChildFolderItem(item, parts.first());
    const bool firstLevel = wizardMode_ == 3 ? item->parent() == top : item == top;
    if (firstLevel)
      insertSorted(item, child);
    else
      item->addChild(child);
    parts.removeFirst();
    item = child;
  }
  if (item && !name.isEmpty()) {
    if (folder->folderCount() == 0)
      showIcon(item, expandedIcon_);
    showFolderText(item, folder);
  }
}

void RdkFolderTreeWidget::ChangeDirImage(QTreeWidgetItem *item)
{
  showIcon(item, item->isExpanded() ? expandedIcon_ : collapsedIcon_);
}

void RdkFolderTreeWidget::mousePressEvent(QMouseEvent *event)
{
  // The click handler needs where the press landed; the cursor position is
  // not it when events are replayed.
  pressX_ = event->pos().x();
  QTreeWidget::mousePressEvent(event);
}

void RdkFolderTreeWidget::setCurrentFolderItem(QTreeWidgetItem *item)
{
  currentFolder_ = item;
  emit SetCurrentRootInPageFiles(folderIdOf(item));
}

void RdkFolderTreeWidget::DirectotyChanged(QTreeWidgetItem *item, int)
{
  if (!item)
    return;
  if (pressX_ - visualItemRect(item).left() > kCheckBoxWidth && item != currentFolder_) {
    setCurrentFolderItem(item);
    if (VFSFolderId folder = folderIdOf(item); folder != 0 && table_)
      table_->showFolderFiles(tree_, folder);
  }
  int entries = 0;
  {
    QReadLocker lock(treeLock());
    if (const VFSDirNode *folder = folderOf(item))
      entries = entryCount(folder);
  }
  if (entries > 0) {
    setFolderCheckState(item, item->checkState(0));
    if (item->parent())
      refreshFolderCheckState(item->parent());
  } else {
    setStoredState(item, Qt::Unchecked);
    item->setCheckState(0, Qt::Unchecked);
    if (table_ && table_->rowCount() > 0)
      table_->setRowCount(0);
  }
}

QTreeWidgetItem *RdkFolderTreeWidget::firstFolderWithFiles() const
{
  QList<QTreeWidgetItem *> queue;
  for (int index = 0; index < topLevelItemCount(); index++)
    queue << topLevelItem(index);
  QReadLocker lock(treeLock());
  // Depth first, in the order shown.
  while (!queue.isEmpty()) {
    QTreeWidgetItem *item = queue.takeFirst();
    if (const VFSDirNode *folder = folderOf(item); folder && folder->fileCount() > 0)
      return item;
    for (int index = item->childCount() - 1; index >= 0; index--)
      queue.prepend(item->child(index));
  }
  return nullptr;
}

void RdkFolderTreeWidget::showFolder(QTreeWidgetItem *item)
{
  if (!item || item == currentFolder_)
    return;
  for (QTreeWidgetItem *parent = item->parent(); parent; parent = parent->parent())
    parent->setExpanded(true);
  setCurrentItem(item);
  setCurrentFolderItem(item);
  if (VFSFolderId folder = folderIdOf(item); folder != 0 && table_)
    table_->showFolderFiles(tree_, folder);
}

void RdkFolderTreeWidget::setFileChecked(bool checked, VFSFileNode *file)
{
  file->checked = checked ? 1 : 0;
  if (!checkedFiles_)
    return;
  if (checked)
    checkedFiles_->insert(file, file);
  else
    checkedFiles_->remove(file);
}

void RdkFolderTreeWidget::markFolderFiles(const QTreeWidgetItem *item, bool checked)
{
  QReadLocker lock(treeLock());
  const VFSDirNode *folder = folderOf(item);
  if (!folder)
    return;
  for (int index = 0; index < folder->fileCount(); index++)
    setFileChecked(checked, folder->fileAt(index));
}

void RdkFolderTreeWidget::setFolderCheckState(QTreeWidgetItem *item, Qt::CheckState state)
{
  if (state == storedState(item))
    return;
  item->setCheckState(0, state);
  setStoredState(item, state);
  for (int index = 0; index < item->childCount(); index++) {
    QTreeWidgetItem *child = item->child(index);
    if (child->checkState(0) != state)
      setFolderCheckState(child, state);
  }
  markFolderFiles(item, state == Qt::Checked);
  if (item == currentFolder_ && table_)
    table_->onSelectAll(state != Qt::Unchecked);
}

void RdkFolderTreeWidget::refreshFolderCheckState(QTreeWidgetItem *item)
{
  int files = 0;
  int ticked = 0;
  {
    QReadLocker lock(treeLock());
    const VFSDirNode *folder = folderOf(item);
    files = folder ? folder->fileCount() : 0;
    for (int index = 0; index < files; index++)
      ticked += folder->fileAt(index)->checked ? 1 : 0;
  }
  int full = 0;
  bool partly = false;
  for (int index = 0; index < item->childCount(); index++) {
    const Qt::CheckState state = item->child(index)->checkState(0);
    full += state == Qt::Checked ? 1 : 0;
    partly = partly || state == Qt::PartiallyChecked;
  }
  Qt::CheckState state = Qt::Unchecked;
  if (ticked == files && full == item->childCount())
    state = Qt::Checked;
  else if (ticked > 0 || full > 0 || partly)
    state = Qt::PartiallyChecked;

  if (item == currentFolder_ && table_)
    table_->checkBoxHeader()->setChecked(ticked == files);
  if (state == storedState(item))
    return;
  setStoredState(item, state);
  item->setCheckState(0, state);
  if (QTreeWidgetItem *parent = item->parent(); parent && parent->checkState(0) != state)
    refreshFolderCheckState(parent);
}

void RdkFolderTreeWidget::updateFileCheckState(int row, int column)
{
  if (column != RdkFastTableWidget::TickColumn || !table_)
    return;
  QTableWidgetItem *tick = table_->item(row, RdkFastTableWidget::TickColumn);
  if (!tick || tick->checkState() == tick->data(Qt::UserRole).toInt())
    return;
  tick->setData(Qt::UserRole, static_cast<int>(tick->checkState()));
  VFSFileNode *file = table_->fileAt(row);
  if (!file)
    return;
  setFileChecked(tick->checkState() != Qt::Unchecked, file);
  // The folder the table shows, which a click on another folder's box does
  // not move.
  QTreeWidgetItem *folderItem = filterResults_ ? folderItemOfFile(file) : currentFolder_;
  if (folderItem)
    refreshFolderCheckState(folderItem);
}

void RdkFolderTreeWidget::updateDirTreeCheckState(bool checked)
{
  if (filterResults_) {
    for (VFSFileNode *file : *filterResults_) {
      setFileChecked(checked, file);
      if (QTreeWidgetItem *folderItem = folderItemOfFile(file))
        refreshFolderCheckState(folderItem);
    }
    if (table_)
      table_->checkBoxHeader()->setChecked(checked);
    return;
  }
  if (!currentFolder_)
    return;
  refreshFolderCheckState(currentFolder_);
  markFolderFiles(currentFolder_, checked);
}

QTreeWidgetItem *RdkFolderTreeWidget::folderItemOfFile(const VFSFileNode *file) const
{
  QReadLocker lock(treeLock());
  QTreeWidgetItem *top = topItemOf(file->parent);
  if (!top)
    return nullptr;
  // The folders between the top folder and the file, found by walking up
  // the records rather than by cutting a path whose root text may hold "/".
  QStringList parts;
  for (const VFSDirNode *folder = file->parent; folder && folder->parent; folder = folder->parent)
    parts.prepend(folder->name);
  if (!parts.isEmpty())
    parts.removeFirst();
  return findFolderItem(top, parts);
}
