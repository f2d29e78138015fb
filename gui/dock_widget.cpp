/*
 * Makes a dock widget draggable and gives it a frame of its own while it floats; docked, painting
 * stays with QDockWidget. A press records the grab point, and moves use it until the release.
 */
#include "gui/dock_widget.h"

#include <QMouseEvent>
#include <QPainter>

RdkDockWidget::RdkDockWidget(const QString &title, QWidget *parent)
    : QDockWidget(title, parent), m_background(QStringLiteral(":/Resources/bg.png"))
{
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
}

void RdkDockWidget::mousePressEvent(QMouseEvent *event)
{
  if (event->button() != Qt::LeftButton) {
    QDockWidget::mousePressEvent(event);
    return;
  }
  // With the frame at (100, 100) and a press at (130, 110) the offset is (30, 10); moving to (200,
  // 150) puts the frame at (170, 140).
  const QPoint offset = event->globalPos() - frameGeometry().topLeft();
  m_dragX = offset.x();
  m_dragY = offset.y();
  m_dragging = true;
  event->accept();
}

void RdkDockWidget::mouseMoveEvent(QMouseEvent *event)
{
  if (!m_dragging || !(event->buttons() & Qt::LeftButton)) {
    QDockWidget::mouseMoveEvent(event);
    return;
  }
  move(event->globalPos() - QPoint(m_dragX, m_dragY));
  event->accept();
}

void RdkDockWidget::mouseReleaseEvent(QMouseEvent *event)
{
  m_dragging = false;
  QDockWidget::mouseReleaseEvent(event);
}

void RdkDockWidget::paintEvent(QPaintEvent *event)
{
  if (!isFloating()) {
    QDockWidget::paintEvent(event);
    return;
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QColor(184, 215, 228, 100));
  // Half a pixel inward puts the one-pixel outline on pixel centres, so it stays within the
  // widget.
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setBrush(QColor(0, 255, 0, 0));
  painter.drawRoundedRect(frame, 5, 5);
  painter.setBrush(QColor(184, 215, 228));
  painter.drawRoundedRect(frame, 5, 5);
}
