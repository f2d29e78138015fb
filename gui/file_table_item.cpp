#include "gui/file_table_item.h"

// A cell's column is not asked here: during a sort the table looks each cell
// up by a search through all of them, which made sorting a large folder
// take minutes.
bool MyTableWidgetItem::operator<(const QTableWidgetItem &other) const
{
  if (type() == ByteCountType)
    return data(Qt::UserRole).toULongLong() < other.data(Qt::UserRole).toULongLong();
  return text() < other.text();
}
