/*
 * Applies a fixed set of view settings to the caller's table; no cell is touched, so filling may
 * come before or after.
 */
#include "gui/plain_table_look.h"

#include <QHeaderView>
#include <QTableWidget>

void applyPlainTableLook(QTableWidget *table)
{
  table->setFrameShape(QFrame::NoFrame);
  table->setLineWidth(0);
  table->setShowGrid(false);
  table->setAlternatingRowColors(false);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setWordWrap(true);
  table->verticalHeader()->hide();
}
