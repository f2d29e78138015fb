/*
 * Lists one folder's files as table rows, fetches their thumbnails in the background and opens a
 * preview on a double click. showFolderFiles() copies the records into cells under the tree's read
 * lock, and the name cell keeps a pointer to its record for ticking, previews and thumbnail
 * requests. In thumbnail mode onScrollOnVertical() puts the rows in view into requests_, which the
 * loader shares, and finished pictures come back from adapter_ through onThumbnailCreated(). A new
 * listing in that mode gets a new adapter, so pending requests are cleared before the old one is
 * deleted.
 */
#include "gui/file_table_widget.h"

#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QReadLocker>
#include <QRegExp>
#include <QScrollBar>
#include <QStyle>

#include "engine/recovery_engine_table.h"
#include "engine/vfs_tree.h"
#include "gui/check_box_header.h"
#include "gui/dynamic_file_loader.h"
#include "gui/file_table_item.h"
#include "gui/interaction_hooks.h"
#include "gui/message_helper.h"
#include "gui/picture_decode.h"
#include "gui/plain_table_look.h"
#include "gui/preview_dialog.h"
#include "gui/stream_buffer_adapter.h"

namespace {

constexpr int kThumbnailSide = 128;

}  // namespace

RdkFastTableWidget::RdkFastTableWidget(QWidget *parent)
    : QTableWidget(parent), header_(new RdkCustomHeader(Qt::Horizontal, this)),
      deletedFileIcon_(QStringLiteral(":/Resources/delfile16x16.png")),
      liveFileIcon_(QStringLiteral(":/Resources/file16x16.png"))
{
  setHorizontalHeader(header_);
  header_->setSectionsClickable(true);
  header_->setSortIndicatorShown(true);
  setColumnCount(4);
  setHorizontalHeaderLabels({QString(), tr("File Name"), tr("Last Modified Time"), tr("File Size")});
  setColumnWidth(TickColumn, 40);
  header_->setSectionResizeMode(TickColumn, QHeaderView::Fixed);
  fitColumnsToTexts();

  applyPlainTableLook(this);
  verticalHeader()->setMinimumSectionSize(kListRowHeight);
  verticalHeader()->setDefaultSectionSize(kListRowHeight);
  setIconSize(QSize(128, 128));
  setSortingEnabled(true);
  // A double click previews the file; a row never turns into an editor.
  setEditTriggers(QAbstractItemView::NoEditTriggers);

  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &RdkFastTableWidget::onScrollOnVertical);
  connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &RdkFastTableWidget::scrollbarRangeChanged);
  connect(header_, &RdkCustomHeader::isStateChanged, this, &RdkFastTableWidget::onSelectAll);
  connect(this, &QTableWidget::cellDoubleClicked, this, &RdkFastTableWidget::onRowDouleClick);

  placeholder_ = notPreviewedPicture();
  // The request queue has its adapter before the loader starts working from it. The adapter's own
  // threads are started separately, by startThumbnailWorkers().
  adapter_ = newThumbnailAdapter();
  requests_.setAdapter(adapter_);
  loader_ = new RdkDynamicFileLoader(&requests_, this);
  loader_->start();
}

void RdkFastTableWidget::fitColumnsToTexts()
{
  // The time and the size take what their longest texts need, in the
  // language shown; the name has the rest of the width.
  const QFontMetrics metrics(font());
  const int padding = 3 * metrics.averageCharWidth() + 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this);
  const QStringList times = {QStringLiteral("0000-00-00 00:00:00"), tr("Unknown"), tr("Last Modified Time")};
  const QStringList sizes = {RdkDRMessageHelper::sizeToText(1000, 2), RdkDRMessageHelper::sizeToText(1023ULL << 20, 2),
                             tr("File Size")};
  int timeWidth = 0;
  for (const QString &text : times)
    timeWidth = qMax(timeWidth, metrics.horizontalAdvance(text));
  int sizeWidth = 0;
  for (const QString &text : sizes)
    sizeWidth = qMax(sizeWidth, metrics.horizontalAdvance(text));
  // The header's sort arrow sits beside the title.
  const int arrow = style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, this) + 8;
  setColumnWidth(TimeColumn, timeWidth + padding + arrow);
  setColumnWidth(SizeColumn, sizeWidth + padding + arrow);
  header_->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
  // A larger minimum from the style is lowered to 40, the width of the tick column; a smaller one
  // is kept.
  header_->setMinimumSectionSize(qMin(header_->minimumSectionSize(), 40));
}

RdkFastTableWidget::~RdkFastTableWidget()
{
  // The loader works from requests_, which points at the adapter until dropThumbnailAdapter()
  // unhooks it, so the loader has to be gone before the adapter is deleted.
  requests_.clear();
  delete loader_;
  dropThumbnailAdapter();
}

QPixmap RdkFastTableWidget::notPreviewedPicture()
{
  QPixmap picture(kThumbnailSide, 80);
  picture.fill(Qt::black);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::gray);
  painter.drawRect(QRect(QPoint(2, 2), QPoint(picture.width() - 3, picture.height() - 3)));

  const QStringList words = tr("Not Previewed").split(QLatin1Char(' '), Qt::SkipEmptyParts);
  QFont font(QStringLiteral("Microsoft YaHei"), 28, QFont::Bold);
  // Steps down from 28 points until two lines fit into 72 pixels of height and the widest word
  // into 120 of width. If nothing fits, the loop ends at size 1.
  for (; font.pointSize() > 1; font.setPointSize(font.pointSize() - 1)) {
    const QFontMetrics metrics(font);
    bool fits = 2 * metrics.height() <= picture.height() - 8;
    for (const QString &word : words)
      fits = fits && metrics.horizontalAdvance(word) <= picture.width() - 8;
    if (fits)
      break;
  }
  const QFontMetrics metrics(font);
  QPainterPath outlines;
  // addText() takes the baseline, not the top of the text. With a line height of 30 the two words
  // stand at 34 and 64 in the 80 pixel high picture.
  int baseline = (kThumbnailSide - 2 * metrics.height()) / 2;
  for (const QString &word : words) {
    outlines.addText((picture.width() - metrics.horizontalAdvance(word)) / 2, baseline, font, word);
    baseline += metrics.height();
  }
  painter.setPen(Qt::white);
  painter.setBrush(Qt::black);
  painter.drawPath(outlines);
  return picture;
}

RdkStreamBufferAdapter *RdkFastTableWidget::newThumbnailAdapter()
{
  auto *adapter = new RdkStreamBufferAdapter(16, 0x200000, 10, 1);
  adapter->setOption(QStringLiteral("THUMBNAIL_MAX_SIZE"), QString::number(kThumbnailSide));
  // The connection belongs to this one adapter. A replacement made anywhere else would finish its
  // thumbnails without the table hearing of them.
  connect(adapter, &RdkStreamBufferAdapter::streamBufferCompleted, this, &RdkFastTableWidget::onThumbnailCreated);
  return adapter;
}

void RdkFastTableWidget::dropThumbnailAdapter()
{
  // Unhooked first, so that the queue never refers to a deleted adapter. Calling this with no
  // adapter does no harm.
  requests_.setAdapter(nullptr);
  // Lets a transform in progress finish, then ends the worker.
  delete adapter_;
  adapter_ = nullptr;
}

// Replaces the adapter but keeps the loader thread. The new adapter still needs
// startThumbnailWorkers() afterwards.
void RdkFastTableWidget::restartThumbnailLoader()
{
  if (!thumbnailMode_)
    return;
  // A read of the previous listing must not reach the new pipeline.
  requests_.clearAndWaitForLoader();
  dropThumbnailAdapter();
  adapter_ = newThumbnailAdapter();
  requests_.setAdapter(adapter_);
}

void RdkFastTableWidget::startThumbnailWorkers()
{
  // List mode drops the adapter, so there may be none to start.
  if (adapter_)
    adapter_->startThreads();
}

void RdkFastTableWidget::setEngines(RecoveryEngineTable *engines)
{
  engines_ = engines;
  loader_->setEngines(engines);
}

void RdkFastTableWidget::releaseFiles()
{
  // Waits, where showFolderFiles() only clears at first: after this call the caller may destroy
  // the records and engines the loader was using.
  requests_.clearAndWaitForLoader();
  setRowCount(0);
  // The table deleted this cell along with its row, so the pointer must not outlive it.
  anchorItem_ = nullptr;
}

int RdkFastTableWidget::previewKind(const QString &name)
{
  // Plain regular expressions: the leading dot matches any character.
  static const QRegExp picture(QStringLiteral(".(jpg|png|gif|ico|bmp|tif)"), Qt::CaseInsensitive);
  static const QRegExp text(QStringLiteral(".(txt|ini|html|log)"), Qt::CaseInsensitive);
  static const QRegExp media(QStringLiteral(".(mp3|wav|mid|midi|avi|mpg|mp4|mpeg|flv|asf|wmv)"), Qt::CaseInsensitive);
  // Matching stores its result inside the QRegExp, so each call works on a copy and leaves the
  // shared pattern alone. The first kind that matches wins, anywhere in the name: "notes.html.mp3"
  // gives 0, because text is tried before media. A bare "jpg" has no character before it and gives
  // 3.
  if (QRegExp(picture).indexIn(name) >= 0)
    return 1;
  if (QRegExp(text).indexIn(name) >= 0)
    return 0;
  if (QRegExp(media).indexIn(name) >= 0)
    return 2;
  return 3;
}

// Appends one row. Sorting must be off during the call, because the row number taken at the start
// is used for all four cells.
void RdkFastTableWidget::addFileRow(const QString &folderPath, const QString &name,
                                    const QDateTime &modificationTime, quint64 size, VFSFileNode *file)
{
  Q_UNUSED(folderPath);
  const int row = rowCount();
  insertRow(row);
  auto *tick = new MyTableWidgetItem;
  auto *nameItem = new MyTableWidgetItem;
  auto *timeItem = new MyTableWidgetItem;
  auto *sizeItem = new MyTableWidgetItem(MyTableWidgetItem::ByteCountType);
  if (thumbnailMode_)
    setRowHeight(row, kThumbnailRowHeight);

  const Qt::CheckState state = file && file->checked ? Qt::Checked : Qt::Unchecked;
  tick->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
  tick->setCheckState(state);
  // A second copy of the tick. The folder tree compares it with the check state after a click to
  // tell a real toggle from a click beside the box.
  tick->setData(Qt::UserRole, static_cast<int>(state));
  tick->setIcon(file && file->deleted ? deletedFileIcon_ : liveFileIcon_);
  for (QTableWidgetItem *cell : {static_cast<QTableWidgetItem *>(nameItem), static_cast<QTableWidgetItem *>(timeItem),
                                  static_cast<QTableWidgetItem *>(sizeItem)})
    cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  nameItem->setText(name);
  // The record is borrowed from the tree, not owned. It travels with the cell when the table is
  // sorted, so fileAt() finds the right file for whatever row the cell is in.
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

void RdkFastTableWidget::showFolderFiles(const VFSTree *tree, VFSFolderId folder)
{
  requests_.clear();
  setRowCount(0);
  anchorItem_ = nullptr;
  restoreAfterListSwitch_ = restoreAfterThumbnailSwitch_ = false;
  if (!tree)
    return;
  QString name;
  {
    // Held just long enough to copy the name, so that the mode signals below are emitted without
    // the lock.
    QReadLocker lock(&tree->lock());
    const VFSDirNode *shown = tree->folder(folder);
    if (!shown)
      return;
    name = shown->name;
  }

  // Case matters: "My Pictures" switches to thumbnails, "pictures" does not.
  // automaticThumbnailMode_ records that the table switched by itself, so a mode the user chose is
  // not undone on leaving the folder.
  if (name.contains(QLatin1String("Pictures"))) {
    if (!thumbnailMode_) {
      // Both flags are set before the signal, so a listener that answers with
      // onChangeToThumbnailMode() finds nothing left to do.
      automaticThumbnailMode_ = thumbnailMode_ = true;
      emit ChangeFileListViewModeDisplay(1);
    }
  } else if (automaticThumbnailMode_) {
    automaticThumbnailMode_ = thumbnailMode_ = false;
    emit ChangeFileListViewModeDisplay(0);
    dropThumbnailAdapter();
  }
  restartThumbnailLoader();

  // With sorting on, filling a cell of the sort column could move the row at once, and its
  // remaining cells would land in another row.
  setSortingEnabled(false);
  int ticked = 0;
  int files = 0;
  {
    // The worker may be appending to this folder, or emptying it out for
    // another pass: its records are read only while the tree is held.
    QReadLocker lock(&tree->lock());
    // Looked up again, since the folder may have gone while the lock was released; the list then
    // stays empty.
    if (const VFSDirNode *shown = tree->folder(folder)) {
      const QString path = shown->fullPath();
      files = shown->fileCount();
      for (int index = 0; index < files; index++) {
        VFSFileNode *file = shown->fileAt(index);
        addFileRow(path, file->name, file->modificationTime, file->size, file);
        if (file->checked)
          ticked++;
      }
    }
  }
  // Sorts the rows now. Thumbnail requests carry row numbers, so they are made only after this.
  setSortingEnabled(true);
  header_->setChecked(files > 0 && ticked == files);

  if (files > 0) {
    anchorItem_ = itemAt(0, 0);
    if (thumbnailMode_) {
      startThumbnailWorkers();
      onScrollOnVertical(0);
    }
  }
  scrollToTop();
}

void RdkFastTableWidget::onScrollOnVertical(int value)
{
  anchorItem_ = item(value, TickColumn);
  if (!thumbnailMode_)
    return;
  // The rows on screen, and the last few of the table, that have no picture yet.
  QList<ThumbnailRequest> wanted;
  int shownHeight = 0;
  // The scroll value serves as the first row's number. With 100 rows of 148 pixels and a height of
  // 600, value 10 covers rows 10 to 14. Value 93 reaches 740 pixels after row 97 but goes on to
  // 99, since only two rows are left.
  for (int row = qMax(0, value); row < rowCount() && (shownHeight < height() || rowCount() - row <= 4); row++) {
    shownHeight += rowHeight(row);
    const QTableWidgetItem *nameItem = item(row, NameColumn);
    VFSFileNode *file = fileAt(row);
    // A file that gave no picture has the placeholder as its icon, so it is not asked for again.
    if (file && nameItem && nameItem->icon().isNull())
      wanted.append({row, file});
  }
  requests_.tryReplace(wanted);
}

void RdkFastTableWidget::onThumbnailCreated(int, int)
{
  if (!thumbnailMode_ || adapter_ == nullptr)
    return;
  // The signal's arguments are not used: the result itself names its row in the tag. A signal that
  // arrives when there is nothing to take ends here.
  StreamRecord result;
  if (adapter_->getDestData(&result) != RdkStreamBufferAdapter::Taken)
    return;
  QPixmap picture;
  if (!result.data.isEmpty())
    picture = QPixmap::fromImage(decodePicture(result.data));
  if (picture.isNull())
    picture = placeholder_;
  if (QTableWidgetItem *nameItem = item(result.tag, NameColumn))
    nameItem->setIcon(QIcon(picture));
}

void RdkFastTableWidget::onRowDouleClick(int row, int)
{
  if (scanEngine_ == nullptr || engines_ == nullptr)
    return;
  VFSFileNode *file = fileAt(row);
  if (file == nullptr)
    return;
  const quint64 length = previewLength(file->size);
  // A file of exactly 10,485,760 bytes is read whole and brings no note; one byte more does.
  if (file->size > length)
    RdkDRMessageHelper::showNote(tr("Could not preview the file larger than 10MBytes!\nFirst 10MB will be previewed!"),
                                 this);
  const int kind = previewKind(file->name);

  QByteArray head;
  engines_->readFileHead(file, &head, length);

  // The dialog shows what was read, which may be less than asked for.
  RdkDlgPreview preview(this, file->name, file->size, kind);
  if (preview.showPreview(head.constData(), static_cast<quint64>(head.size()))) {
    uiHooks().execDialog(preview);
    return;
  }
  RdkDRMessageHelper::showNote(tr("Sorry,couldn't load '%1'.\nMaybe it's corrupted!").arg(file->name), this);
  // The chosen viewer could not show the data, so the same bytes are opened as hex without reading
  // the file again.
  RdkDlgPreview hex(this, file->name, file->size, RdkDlgPreview::HexKind);
  hex.showPreview(head.constData(), static_cast<quint64>(head.size()));
  uiHooks().execDialog(hex);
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
  // The mode must be set first, because restartThumbnailLoader() does nothing in list mode.
  restoreAfterThumbnailSwitch_ = thumbnailMode_ = true;
  restartThumbnailLoader();
  setRowHeights(kThumbnailRowHeight);
  startThumbnailWorkers();
  if (QScrollBar *bar = verticalScrollBar()) {
    scrollMaximum_ = bar->maximum();
    const int value = bar->value();
    // At the bottom of the list the anchor goes one row further, which scrollbarRangeChanged()
    // recognises. With a maximum of 40 the anchor is row 41, and the view then scrolls to row 42
    // if there is one.
    onScrollOnVertical(value == scrollMaximum_ && value != 0 ? value + 1 : value);
  }
}

void RdkFastTableWidget::onChangeToListMode()
{
  if (!thumbnailMode_)
    return;
  requests_.clear();
  dropThumbnailAdapter();
  restoreAfterListSwitch_ = true;
  scrollMaximum_ = verticalScrollBar()->maximum();
  thumbnailMode_ = false;
  // An empty icon marks a row without a picture, so a later return to thumbnail mode requests them
  // afresh.
  for (int row = 0; row < rowCount(); row++)
    if (QTableWidgetItem *nameItem = item(row, NameColumn))
      nameItem->setIcon(QIcon());
  setRowHeights(kListRowHeight);
}

// Restores the scroll position once after a mode switch, when the new row heights have changed the
// scroll range. Clearing the flags keeps later range changes from moving the view.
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
    // Kept equal to the check state, or the next click on the row would look like a toggle.
    tick->setData(Qt::UserRole, static_cast<int>(state));
    if (VFSFileNode *file = fileAt(row))
      file->checked = checked ? 1 : 0;
  }
  // Sent after the records are marked, because the folder tree counts their ticks in answer. An
  // empty table sends nothing.
  if (rowCount() > 0)
    emit selectAllFiles(checked);
}
