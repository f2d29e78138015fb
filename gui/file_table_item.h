// A cell of the file table. The size column orders by the byte count kept
// under the user role, so 900 bytes come before 1 KB; every other column by
// character code, which puts times in order and "Unknown" after them.
#pragma once

#include <QTableWidgetItem>

class MyTableWidgetItem : public QTableWidgetItem {
public:
  // The size column's cells, made with this type, compare by byte count.
  static constexpr int ByteCountType = QTableWidgetItem::UserType + 1;

  using QTableWidgetItem::QTableWidgetItem;

  bool operator<(const QTableWidgetItem &other) const override;
};
