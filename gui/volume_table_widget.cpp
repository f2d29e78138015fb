/*
 * Shows volumes in a two-column table and turns a change of selection into a signal. fillVolumes
 * takes over the view item but puts the bare Volume pointer into the first cell, and volumeAt
 * reads it back from there, so a volume must live as long as a row that refers to it. The saved
 * result's row is kept as a number and has to follow when rows above it are removed.
 */
#include "gui/volume_table_widget.h"

#include <QHeaderView>

#include "engine/volume.h"
#include "gui/message_helper.h"
#include "gui/plain_table_look.h"
#include "gui/resource_bundle.h"
#include "gui/volume_view_item.h"

// Lets a Volume pointer be stored in a QVariant, as the cells' user data.
Q_DECLARE_METATYPE(Volume *)

RdkDRVolumeTableWidget::RdkDRVolumeTableWidget(QWidget *parent) : QTableWidget(parent)
{
  setColumnCount(2);
  setHorizontalHeaderLabels({tr("Name"), tr("Capacity")});
  setColumnWidth(0, 370);
  setColumnWidth(1, 188);
  applyPlainTableLook(this);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setIconSize(QSize(32, 32));
  setRowCount(0);
  connect(this, &QTableWidget::itemSelectionChanged, this, &RdkDRVolumeTableWidget::volumeItemSelectedChanged);
}

RdkDRVolumeTableWidget::~RdkDRVolumeTableWidget() = default;

bool RdkDRVolumeTableWidget::fillVolumes(int row, RdkVolumeViewItem *item, bool selectable, bool savedResult,
                                         const QString &)
{
  if (row < 0 || item == nullptr)
    return false;
  // Ownership passes only after the checks above, so on a false return the item still belongs to
  // the caller.
  m_items.emplace_back(item);
  if (rowCount() < row + 1)
    setRowCount(row + 1);
  setRowHeight(row, 48);
  QTableWidgetItem *cells[2];
  for (int column = 0; column < 2; column++) {
    // A row filled before keeps its cells and is only formatted anew; the table owns the cells it
    // is given.
    cells[column] = this->item(row, column);
    if (cells[column] == nullptr) {
      cells[column] = new QTableWidgetItem();
      setItem(row, column, cells[column]);
    }
    cells[column]->setForeground(QBrush(selectable ? Qt::black : Qt::gray));
  }
  if (savedResult)
    m_savedResultRow = row;

  const bool disk = item->kind() == VolumeDisk;
  // Only a partition is drawn under its disk; a loaded image stands on its own.
  const bool partition = item->kind() == VolumePartition;
  const QString prefix = savedResult ? tr("(Scanned Result) ") : partition ? QString(8, QLatin1Char(' ')) : QString();
  QFont font(QString::fromLatin1(kInterfaceFontFamily), 11, disk ? QFont::Bold : QFont::Normal);
  cells[0]->setText(prefix + RdkDRMessageHelper::volumeDisplayName(item));
  cells[0]->setFont(font);
  cells[1]->setFont(font);
  cells[1]->setText(RdkDRMessageHelper::sizeToText(item->size(), 2));
  QString icon;
  if (savedResult)
    icon = QStringLiteral(":/Resources/DiskResult.png");
  else if (disk)
    icon = QStringLiteral(":/Resources/disk.png");
  else if (item->kind() == VolumeImage)
    icon = QStringLiteral(":/Resources/driveImage.png");
  // A plain partition has no icon; setting an empty one clears what a reused cell may still show.
  cells[0]->setIcon(icon.isEmpty() ? QIcon() : QIcon(icon));
  cells[0]->setData(Qt::UserRole, QVariant::fromValue(item->volume()));
  return true;
}

bool RdkDRVolumeTableWidget::clearVolumes()
{
  clear();
  setRowCount(0);
  // clear() drops the header texts as well, so they are set again.
  setHorizontalHeaderLabels({tr("Name"), tr("Capacity")});
  m_savedResultRow = -1;
  m_selectedVolume = nullptr;
  m_items.clear();
  return true;
}

void RdkDRVolumeTableWidget::removeVolumeRow(int row)
{
  if (row < 0 || row >= rowCount())
    return;
  removeRow(row);
  // Rows below the removed one move up: with the saved result in row 5, removing row 2 makes it 4.
  if (m_savedResultRow == row)
    m_savedResultRow = -1;
  else if (m_savedResultRow > row)
    m_savedResultRow--;
}

Volume *RdkDRVolumeTableWidget::volumeAt(int row) const
{
  const QTableWidgetItem *cell = item(row, 0);
  return cell != nullptr ? cell->data(Qt::UserRole).value<Volume *>() : nullptr;
}

Volume *RdkDRVolumeTableWidget::currentVolume() const
{
  return currentRow() >= 0 ? volumeAt(currentRow()) : nullptr;
}

void RdkDRVolumeTableWidget::volumeItemSelectedChanged()
{
  m_selectedVolume = currentVolume();
  // The signal carries a non-null volume; losing the selection is not announced.
  if (m_selectedVolume == nullptr)
    return;
  const bool partitionOrImage = m_selectedVolume->kind() == VolumePartition || m_selectedVolume->kind() == VolumeImage;
  emit volumeSelectedSignal(partitionOrImage, currentRow() == m_savedResultRow, m_selectedVolume);
}
