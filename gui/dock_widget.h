// A dock widget that, once floating, draws its own rounded light-blue frame
// and follows a left-button drag anywhere on it, as the main window does.
#pragma once

#include <QDockWidget>
#include <QImage>

class RdkDockWidget : public QDockWidget {
  Q_OBJECT

public:
  explicit RdkDockWidget(const QString &title, QWidget *parent = nullptr);

protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  int m_dragX = 0;
  int m_dragY = 0;
  QImage m_background;
  bool m_dragging = false;
};
