/*
 * Paints a wizard's side banner once, at construction, and sets it as the watermark pixmap. The
 * task picture is centred over the background image, then the title's words are drawn as white
 * outlined shapes, one per line.
 */
#include "gui/wizard_base.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "gui/resource_bundle.h"

// paintBanner is static and gets the arguments, since m_banner is initialised before m_title and
// m_picturePath.
RdkWizardBase::RdkWizardBase(const QString &picturePath, const QString &title, QWidget *parent)
    : QWizard(parent), m_banner(paintBanner(picturePath, title)), m_title(title), m_picturePath(picturePath)
{
  setPixmap(QWizard::WatermarkPixmap, m_banner);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setMinimumHeight(400);
}

QPixmap RdkWizardBase::paintBanner(const QString &picturePath, const QString &title, QFont *finalFont)
{
  QImage banner(QStringLiteral(":/Resources/WizardBanner.png"));
  // QPainter cannot draw on every image format, an indexed one for example.
  banner = banner.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QImage picture(picturePath);
  const int width = banner.width();
  const int pictureWidth = picture.width();
  QPainter painter(&banner);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.drawImage((width - pictureWidth) / 2, 100, picture);

  QFont font(QString::fromLatin1(kInterfaceFontFamily), 28, QFont::Bold);
  font.setStyleStrategy(QFont::ForceOutline);
  const QStringList words = title.split(QLatin1Char(' '));
  // A word may pass the picture's width by a quarter of the space left: a banner of 200 and a
  // picture of 120 allow 140 pixels.
  const int limit = pictureWidth + (width - pictureWidth) / 4;
  // The size carries over from word to word, so all lines end up in the size the most demanding
  // word needs.
  for (const QString &word : words) {
    // The font only shrinks; one point is the floor, so a word that never
    // fits (or a missing picture, which makes the limit 0) cannot loop for ever.
    while (QFontMetrics(font).horizontalAdvance(word) > limit && font.pointSize() > 1) {
      font.setPointSize(font.pointSize() - 1);
      font.setWeight(font.pointSize() + 57);
    }
  }
  const QFontMetrics metrics(font);
  const int lineHeight = metrics.ascent() + metrics.descent() + 1;
  int baseline = picture.height() + 138;
  for (const QString &word : words) {
    QPainterPath outline;
    outline.addText((width - metrics.horizontalAdvance(word)) / 2, baseline, font, word);
    painter.setPen(QPen(Qt::darkGreen, 1));
    painter.setBrush(Qt::white);
    painter.drawPath(outline);
    baseline += lineHeight;
  }
  painter.end();
  if (finalFont != nullptr)
    *finalFont = font;
  return QPixmap::fromImage(banner);
}
