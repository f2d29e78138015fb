// Paints a folder item's text as rich text, so the entry count shows in its
// own colour; the name inside it is escaped by whoever sets the text.
#pragma once

#include <QStyledItemDelegate>

class RdkFolderItemDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
