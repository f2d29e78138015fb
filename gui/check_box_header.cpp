/*
 * Adds one check box to a header view. checked_ holds its state: a click in the box or setChecked
 * changes it, then a repaint of section 0 draws it again; only the click emits isStateChanged.
 */
#include "gui/check_box_header.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

RdkCustomHeader::RdkCustomHeader(Qt::Orientation orientation, QWidget *parent)
    : QHeaderView(orientation, parent)
{
}

bool RdkCustomHeader::inBox(const QPoint &position)
{
  // The click area is 19 by 19 pixels, inside the 24 by 24 square that is painted: 4 misses, 5 and
  // 23 hit.
  return position.x() >= 5 && position.x() <= 23 && position.y() >= 5 && position.y() <= 23;
}

void RdkCustomHeader::setChecked(bool checked)
{
  checked_ = checked;
  repaintFirstSection();
}

void RdkCustomHeader::repaintFirstSection()
{
  updateSection(0);
}

void RdkCustomHeader::mousePressEvent(QMouseEvent *event)
{
  if (inBox(event->pos())) {
    checked_ = !checked_;
    repaintFirstSection();
    emit isStateChanged(checked_);
  }
  // Sorting by the first column still follows a click on the box.
  QHeaderView::mousePressEvent(event);
}

void RdkCustomHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
  // Base painting may leave the pen or other painter settings changed; the box starts from the
  // saved ones.
  painter->save();
  QHeaderView::paintSection(painter, rect, logicalIndex);
  painter->restore();
  if (logicalIndex != 0)
    return;
  painter->setPen(QColor(255, 255, 255));
  const QRect square(0, 0, 24, 24);
  painter->fillRect(square, QColor(255, 255, 255, 100));
  QStyleOptionButton option;
  option.rect = square;
  option.state = QStyle::State_Enabled | (checked_ ? QStyle::State_On : QStyle::State_Off);
  style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, painter, this);
}
