// The file table's horizontal header: a select-all box drawn in the corner of
// the first section. A click on the box flips it and says so; the table and
// the page mirror the ticks back with setChecked, which stays silent.
#pragma once

#include <QHeaderView>

class RdkCustomHeader : public QHeaderView {
  Q_OBJECT
public:
  RdkCustomHeader(Qt::Orientation orientation, QWidget *parent = nullptr);

  void setChecked(bool checked);
  bool isChecked() const { return checked_; }

  // The box, in header coordinates, both ends inclusive.
  static bool inBox(const QPoint &position);

signals:
  void isStateChanged(bool checked);

protected:
  void mousePressEvent(QMouseEvent *event) override;
  void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
  void repaintFirstSection();

  bool checked_ = false;
};
