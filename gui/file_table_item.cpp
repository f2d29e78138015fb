#include "gui/file_table_item.h"

bool MyTableWidgetItem::operator<(const QTableWidgetItem &other) const
{
  if (column() == 3)
    return data(Qt::UserRole).toULongLong() < other.data(Qt::UserRole).toULongLong();
  return text() < other.text();
}
