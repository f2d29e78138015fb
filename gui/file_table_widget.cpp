#include "gui/file_table_widget.h"

#include <QHeaderView>
#include <QReadLocker>
#include <QRegExp>
#include <QScrollBar>

#include "engine/vfs_tree.h"
#include "gui/check_box_header.h"
#include "gui/file_table_item.h"
#include "gui/message_helper.h"
#include "gui/plain_table_look.h"

RdkFastTableWidget::RdkFastTableWidget(QWidget *parent)
    : QTableWidget(parent), header_(new RdkCustomHeader(Qt::Horizontal, this))
{
  setHorizontalHeader(header_);
  header_->setSectionsClickable(true);
  header_->setSortIndicatorShown(true);
  setColumnCount(4);
  setHorizontalHeaderLabels({QString(), tr("File Name"), tr("Last Modified Time"), tr("File Size")});
  setColumnWidth(TickColumn, 40);
  header_->setSectionResizeMode(TickColumn, QHeaderView::Fixed);
  setColumnWidth(NameColumn, 200);
  setColumnWidth(TimeColumn, 130);
  setColumnWidth(SizeColumn, 85);

  applyPlainTableLook(this);
  verticalHeader()->setMinimumSectionSize(kListRowHeight);
  verticalHeader()->setDefaultSectionSize(kListRowHeight);
  setIconSize(QSize(128, 128));
  setSortingEnabled(true);

  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &RdkFastTableWidget::onScrollOnVertical);
  connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &RdkFastTableWidget::scrollbarRangeChanged);
  connect(header_, &RdkCustomHeader::isStateChanged, this, &RdkFastTableWidget::onSelectAll);
}

int RdkFastTableWidget::previewKind(const QString &name)
{
  // Plain regular expressions: the leading dot matches any character.
  static const QRegExp picture(QStringLiteral(".(jpg|png|gif|ico|bmp|tif)"), Qt::CaseInsensitive);
  static const QRegExp text(QStringLiteral(".(txt|ini|html|log)"), Qt::CaseInsensitive);
  static const QRegExp media(QStringLiteral(".(mp3|wav|mid|midi|avi|mpg|mp4|mpeg|flv|asf|wmv)"), Qt::CaseInsensitive);
  if (QRegExp(picture).indexIn(name) >= 0)
    return 1;
  if (QRegExp(text).indexIn(name) >= 0)
    return 0;
  if (QRegExp(media).indexIn(name) >= 0)
    return 2;
  return 3;
}

void RdkFastTableWidget::addFileRow(const QString &folderPath, const QString &name,
                                    const QDateTime &modificationTime, quint64 size, VFSFileNode *file)
{
  Q_UNUSED(folderPath);
  const int row = rowCount();
  insertRow(row);
  auto *tick = new MyTableWidgetItem;
  auto *nameItem = new MyTableWidgetItem;
  auto *timeItem = new MyTableWidgetItem;
  auto *sizeItem = new MyTableWidgetItem;
  if (thumbnailMode_)
    setRowHeight(row, kThumbnailRowHeight);

  const Qt::CheckState state = file && file->checked ? Qt::Checked : Qt::Unchecked;
  tick->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
  tick->setCheckState(state);
  tick->setData(Qt::UserRole, static_cast<int>(state));
  tick->setIcon(QIcon(file && file->deleted ? QStringLiteral(":/Resources/delfile16x16.png")
                                            : QStringLiteral(":/Resources/file16x16.png")));
  nameItem->setText(name);
  if (file)
    nameItem->setData(Qt::UserRole, QVariant::fromValue(static_cast<void *>(file)));
  timeItem->setText(modificationTime.isValid() ? modificationTime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                                               : tr("Unknown"));
  timeItem->setTextAlignment(Qt::AlignCenter);
  sizeItem->setText(QStringLiteral("%1").arg(RdkDRMessageHelper::sizeToText(size, 2)));
  sizeItem->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(size));
  sizeItem->setTextAlignment(Qt::AlignCenter);

  setItem(row, TickColumn, tick);
  setItem(row, NameColumn, nameItem);
  setItem(row, TimeColumn, timeItem);
  setItem(row, SizeColumn, sizeItem);
}

VFSFileNode *RdkFastTableWidget::fileAt(int row) const
{
  const QTableWidgetItem *nameItem = item(row, NameColumn);
  return nameItem ? static_cast<VFSFileNode *>(nameItem->data(Qt::UserRole).value<void *>()) : nullptr;
}

void RdkFastTableWidget::showFolderFiles(VFSDirNode *folder)
{
  setRowCount(0);
  anchorItem_ = nullptr;
  restoreAfterListSwitch_ = restoreAfterThumbnailSwitch_ = false;
  if (!folder)
    return;

  if (folder->name.contains(QLatin1String("Pictures"))) {
    if (!thumbnailMode_) {
      automaticThumbnailMode_ = thumbnailMode_ = true;
      emit ChangeFileListViewModeDisplay(1);
    }
  } else if (automaticThumbnailMode_) {
    automaticThumbnailMode_ = thumbnailMode_ = false;
    emit ChangeFileListViewModeDisplay(0);
  }

  setSortingEnabled(false);
  int ticked = 0;
  int files = 0;
  {
    // The worker may be appending to this folder.
    QReadLocker lock(&vfsTreeLock());
    const QString path = folder->fullPath();
    files = folder->fileCount();
    for (int index = 0; index < files; index++) {
      VFSFileNode *file = folder->fileAt(index);
      addFileRow(path, file->name, file->modificationTime, file->size, file);
      if (file->checked)
        ticked++;
    }
  }
  setSortingEnabled(true);
  header_->setChecked(files > 0 && ticked == files);

  if (files > 0)
    anchorItem_ = itemAt(0, 0);
  scrollToTop();
}

void RdkFastTableWidget::onScrollOnVertical(int value)
{
  anchorItem_ = item(value, TickColumn);
}

void RdkFastTableWidget::setRowHeights(int height)
{
  for (int row = 0; row < rowCount(); row++)
    setRowHeight(row, height);
}

void RdkFastTableWidget::onChangeToThumbnailMode()
{
  if (thumbnailMode_)
    return;
  restoreAfterThumbnailSwitch_ = thumbnailMode_ = true;
  setRowHeights(kThumbnailRowHeight);
  if (QScrollBar *bar = verticalScrollBar()) {
    scrollMaximum_ = bar->maximum();
    const int value = bar->value();
    onScrollOnVertical(value == scrollMaximum_ && value != 0 ? value + 1 : value);
  }
}

void RdkFastTableWidget::onChangeToListMode()
{
  if (!thumbnailMode_)
    return;
  restoreAfterListSwitch_ = true;
  scrollMaximum_ = verticalScrollBar()->maximum();
  thumbnailMode_ = false;
  for (int row = 0; row < rowCount(); row++)
    if (QTableWidgetItem *nameItem = item(row, NameColumn))
      nameItem->setIcon(QIcon());
  setRowHeights(kListRowHeight);
}

void RdkFastTableWidget::scrollbarRangeChanged(int, int)
{
  if (rowCount() == 0 || !anchorItem_ || !(restoreAfterListSwitch_ || restoreAfterThumbnailSwitch_))
    return;
  const int row = anchorItem_->row();
  if (restoreAfterListSwitch_) {
    if (QTableWidgetItem *next = item(row + 1, TickColumn))
      scrollToItem(next);
  } else if (row == scrollMaximum_ + 1 && item(row + 1, TickColumn)) {
    scrollToItem(item(row + 1, TickColumn));
  } else {
    scrollToItem(anchorItem_);
  }
  restoreAfterListSwitch_ = restoreAfterThumbnailSwitch_ = false;
  scrollMaximum_ = verticalScrollBar()->maximum();
}

void RdkFastTableWidget::onSelectAll(bool checked)
{
  const Qt::CheckState state = checked ? Qt::Checked : Qt::Unchecked;
  for (int row = 0; row < rowCount(); row++) {
    QTableWidgetItem *tick = item(row, TickColumn);
    tick->setCheckState(state);
    tick->setData(Qt::UserRole, static_cast<int>(state));
    if (VFSFileNode *file = fileAt(row))
      file->checked = checked ? 1 : 0;
  }
  if (rowCount() > 0)
    emit selectAllFiles(checked);
}
