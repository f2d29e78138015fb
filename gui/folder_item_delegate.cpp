/*
 * Draws a folder item in two passes: the style paints the item without its text, then a
 * QTextDocument paints the text as HTML in the rectangle the style reserves for it. paint() and
 * sizeHint() both build the document through layOut(), so the measured size comes from the same
 * markup that is drawn.
 */
#include "gui/folder_item_delegate.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPainter>
#include <QTextDocument>

namespace {

void layOut(QTextDocument &document, const QStyleOptionViewItem &option)
{
  document.setDocumentMargin(0);
  QString html = option.text;
  // The count's blue would vanish on the selection's blue: a selected row
  // shows it in the selection's text colour.
  if (option.state & QStyle::State_Selected)
    html.replace(QLatin1String("color:#0064ff;"),
                 QStringLiteral("color:%1;").arg(option.palette.color(QPalette::Active, QPalette::HighlightedText).name()));
  document.setHtml(html);
}

}  // namespace

void RdkFolderItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
  QStyleOptionViewItem item = option;
  initStyleOption(&item, index);
  QTextDocument document;
  layOut(document, item);
  // Cleared only after layOut() has read it; otherwise the style would draw the raw markup beneath
  // the rich text.
  item.text.clear();
  QStyle *style = item.widget ? item.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);

  QAbstractTextDocumentLayout::PaintContext context;
  if (item.state & QStyle::State_Selected)
    context.palette.setColor(QPalette::Text, item.palette.color(QPalette::Active, QPalette::HighlightedText));
  const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
  // The view goes on using this painter, so the shifted origin and the clip must not leak into the
  // next item.
  painter->save();
  painter->translate(textRect.topLeft() + QPoint(2, 0));
  painter->setClipRect(textRect.translated(-textRect.topLeft()));
  document.documentLayout()->draw(painter, context);
  painter->restore();
}

QSize RdkFolderItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
  QStyleOptionViewItem item = option;
  initStyleOption(&item, index);
  QTextDocument document;
  layOut(document, item);
  document.setTextWidth(item.rect.width());
  return QSize(static_cast<int>(document.idealWidth()), static_cast<int>(document.size().height()));
}
