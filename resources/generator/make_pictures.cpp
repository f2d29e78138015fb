// Draws every picture of the resource bundle. Run once after a change and
// commit what it writes:
//   QT_QPA_PLATFORM=offscreen make_pictures resources/Resources
// The Japanese menu labels need a CJK font (WenQuanYi Micro Hei) when run.
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <QtMath>

#include <cstdio>
#include <functional>

#include "gif_writer.h"

namespace {

// Set once in main before anything is drawn; save and busyAnimation build their paths from it.
QString outputFolder;
// A picture that cannot be written is counted and the run goes on, so one run reports all of them;
// main turns the count into the exit code.
int failures = 0;

// A new QImage holds whatever was in memory, so the fill is needed before painting. The
// premultiplied format suits QPainter's blending.
QImage canvas(int width, int height)
{
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// With a null format Qt picks the encoder from the suffix of the name; the icon files name theirs
// outright.
void save(const QImage &image, const QString &name, const char *format = nullptr)
{
  const QString path = QDir(outputFolder).filePath(name);
  if (!image.save(path, format)) {
    std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    failures++;
  }
}

// The common path of most pictures: a clear canvas, a smoothing painter, the caller's drawing,
// then the file. The callback runs before draw returns, so it may capture the caller's locals by
// reference.
void draw(const QString &name, int width, int height, const std::function<void(QPainter &, int, int)> &paint)
{
  QImage image = canvas(width, height);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  paint(painter, width, height);
  // Painting must be finished before save reads the image.
  painter.end();
  save(image, name);
}

// The ends are given in the painter's coordinates, so they should match the shape being filled;
// beyond them the end colours simply continue.
QLinearGradient vertical(qreal top, qreal bottom, const QColor &from, const QColor &to)
{
  QLinearGradient gradient(0, top, 0, bottom);
  gradient.setColorAt(0, from);
  gradient.setColorAt(1, to);
  return gradient;
}

// A size in pixels keeps the text the same whatever resolution the platform reports.
QFont uiFont(int pixelSize, bool bold, const QString &family = QStringLiteral("DejaVu Sans"))
{
  QFont font(family);
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

// ---- small shapes shared by several pictures ----

void hardDisk(QPainter &p, const QRectF &box, const QColor &body)
{
  // All parts scale with the box: the lid takes 10 to 35 percent of the height and the front 35 to
  // 90. In disk.png the box starts at y 4 and is 26 high, so the front runs from 13.1 to 27.4.
  const qreal h = box.height();
  QRectF front(box.left(), box.top() + h * 0.35, box.width(), h * 0.55);
  QPainterPath top;
  // The lid's far edge is drawn in by 12 percent on either side, which makes the disk look seen
  // from above.
  top.moveTo(box.left() + box.width() * 0.12, box.top() + h * 0.1);
  top.lineTo(box.right() - box.width() * 0.12, box.top() + h * 0.1);
  top.lineTo(box.right(), front.top());
  top.lineTo(box.left(), front.top());
  top.closeSubpath();
  // The outline thins with the size but not below one pixel: a box 70 high gets 2.2, one 26 high
  // gets 1 instead of 0.8.
  p.setPen(QPen(body.darker(180), qMax<qreal>(1.0, h / 32)));
  p.setBrush(vertical(box.top(), front.top(), body.lighter(150), body.lighter(115)));
  p.drawPath(top);
  p.setBrush(vertical(front.top(), front.bottom(), body, body.darker(140)));
  p.drawRoundedRect(front, h * 0.06, h * 0.06);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(90, 230, 90));
  // The light is placed and sized by the height alone, so it stays round and keeps its distance
  // from the edge in wide boxes.
  p.drawEllipse(QPointF(front.right() - h * 0.16, front.center().y()), h * 0.06, h * 0.06);
  p.setBrush(body.darker(170));
  // Slots go by height too: in a box 70 high they start 8.4, 14.7, 21 and 27.3 from the left and
  // are 2.8 wide.
  for (int i = 0; i < 4; i++)
    p.drawRect(QRectF(front.left() + h * (0.12 + i * 0.09), front.top() + front.height() * 0.3, h * 0.04,
                      front.height() * 0.4));
}

void page(QPainter &p, const QRectF &box, const QColor &paper)
{
  // The same length is used across and down, so the cut corner runs at 45 degrees whatever the
  // shape of the page.
  const qreal fold = box.width() * 0.35;
  QPainterPath sheet;
  sheet.moveTo(box.topLeft());
  sheet.lineTo(box.right() - fold, box.top());
  sheet.lineTo(box.right(), box.top() + fold);
  sheet.lineTo(box.bottomRight());
  sheet.lineTo(box.bottomLeft());
  sheet.closeSubpath();
  p.setPen(QPen(QColor(90, 100, 120), qMax<qreal>(1.0, box.width() / 14)));
  p.setBrush(paper);
  p.drawPath(sheet);
  // This path stays open: filling closes it by itself, while the outline leaves out the diagonal
  // that the sheet has already drawn.
  QPainterPath corner;
  corner.moveTo(box.right() - fold, box.top());
  corner.lineTo(box.right() - fold, box.top() + fold);
  corner.lineTo(box.right(), box.top() + fold);
  p.setBrush(paper.darker(115));
  p.drawPath(corner);
}

void folder(QPainter &p, const QRectF &box, bool open)
{
  const QColor yellow(246, 200, 70);
  p.setPen(QPen(QColor(170, 120, 20), 1));
  p.setBrush(yellow.darker(110));
  // The back carries the tab: its top edge lies at 12 percent of the height over the left 40
  // percent of the width, then slopes down to 25 percent at the middle.
  QPainterPath back;
  back.moveTo(box.left(), box.bottom());
  back.lineTo(box.left(), box.top() + box.height() * 0.12);
  back.lineTo(box.left() + box.width() * 0.4, box.top() + box.height() * 0.12);
  back.lineTo(box.left() + box.width() * 0.5, box.top() + box.height() * 0.25);
  back.lineTo(box.right(), box.top() + box.height() * 0.25);
  back.lineTo(box.right(), box.bottom());
  back.closeSubpath();
  p.drawPath(back);
  p.setBrush(vertical(box.top(), box.bottom(), yellow.lighter(120), yellow));
  // Both fronts are painted over the back. The open one is a slanted flap that starts lower and
  // leaves more of the back in sight; the closed one is a plain rectangle down to the bottom.
  if (open) {
    QPainterPath flap;
    flap.moveTo(box.left() + box.width() * 0.18, box.top() + box.height() * 0.42);
    flap.lineTo(box.right() + 0.5, box.top() + box.height() * 0.42);
    flap.lineTo(box.right() - box.width() * 0.15, box.bottom());
    flap.lineTo(box.left(), box.bottom());
    flap.closeSubpath();
    p.drawPath(flap);
  } else {
    p.drawRect(QRectF(box.left(), box.top() + box.height() * 0.38, box.width(), box.height() * 0.62));
  }
}

void redCross(QPainter &p, const QRectF &box)
{
  // The lower limit keeps small crosses readable: a box 5 wide would give 1.25 and gets 1.6, one
  // 10 wide gets 2.5.
  p.setPen(QPen(QColor(210, 30, 30), qMax<qreal>(1.6, box.width() / 4), Qt::SolidLine, Qt::RoundCap));
  p.drawLine(box.topLeft(), box.bottomRight());
  p.drawLine(box.topRight(), box.bottomLeft());
}

void tick(QPainter &p, const QRectF &box, const QColor &colour)
{
  QPainterPath mark;
  mark.moveTo(box.left() + box.width() * 0.2, box.top() + box.height() * 0.55);
  mark.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.78);
  mark.lineTo(box.left() + box.width() * 0.82, box.top() + box.height() * 0.28);
  // The stroke follows the box: 15 wide gives about 2 pixels, 48 wide about 6.
  p.setPen(QPen(colour, box.width() * 0.13, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // An open path would otherwise be filled with the brush left by the caller, closing the angle of
  // the tick.
  p.setBrush(Qt::NoBrush);
  p.drawPath(mark);
}

void magnifier(QPainter &p, const QPointF &centre, qreal radius, const QColor &rim)
{
  p.setPen(QPen(rim.darker(130), radius * 0.45, Qt::SolidLine, Qt::RoundCap));
  // On the diagonal 0.7 of the radius each way is 0.99 of it in length, so the handle begins right
  // at the rim. It goes down first and the rim is painted over its end. With radius 20 at (64, 82)
  // it ends at (102, 120).
  p.drawLine(centre + QPointF(radius * 0.7, radius * 0.7), centre + QPointF(radius * 1.9, radius * 1.9));
  p.setPen(QPen(rim, radius * 0.25));
  // The glass is partly transparent, so what was drawn before still shows through; draw the
  // magnifier after its subject.
  QRadialGradient glass(centre, radius);
  glass.setColorAt(0, QColor(255, 255, 255, 220));
  glass.setColorAt(1, QColor(160, 210, 255, 180));
  p.setBrush(glass);
  p.drawEllipse(centre, radius, radius);
}

void picture(QPainter &p, const QRectF &box)
{
  // The frame is stroked along the edge of the box, so half of its width falls outside.
  p.setPen(QPen(QColor(250, 250, 250), box.width() * 0.05));
  p.setBrush(QColor(90, 160, 230));
  p.drawRect(box);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 220, 80));
  // Both radii come from the width, which keeps the sun round in a box that is not square.
  p.drawEllipse(QPointF(box.left() + box.width() * 0.72, box.top() + box.height() * 0.3), box.width() * 0.1,
                box.width() * 0.1);
  // The hills come last and cover sky and sun where they meet; their outline starts and ends in
  // the lower corners of the box.
  QPainterPath hills;
  hills.moveTo(box.left(), box.bottom());
  hills.lineTo(box.left() + box.width() * 0.35, box.top() + box.height() * 0.45);
  hills.lineTo(box.left() + box.width() * 0.55, box.top() + box.height() * 0.7);
  hills.lineTo(box.left() + box.width() * 0.7, box.top() + box.height() * 0.55);
  hills.lineTo(box.right(), box.bottom());
  hills.closeSubpath();
  p.setBrush(QColor(60, 150, 70));
  p.drawPath(hills);
}

void textLabel(const QString &name, const QString &text, const QString &family, int pixelSize)
{
  const QFont font = uiFont(pixelSize, true, family);
  const QFontMetrics metrics(font);
  // The picture is as wide as its text plus 4 pixels on either side, so each language gives
  // another width at the same height of 28.
  const int width = metrics.horizontalAdvance(text) + 8;
  draw(name, width, 28, [&](QPainter &p, int w, int h) {
    p.setFont(font);
    // A dark, half-clear copy one pixel right and down goes first and serves as a shadow for the
    // white text.
    p.setPen(QColor(0, 40, 60, 160));
    p.drawText(QRect(5, 1, w - 4, h), Qt::AlignVCenter | Qt::AlignLeft, text);
    p.setPen(Qt::white);
    p.drawText(QRect(4, 0, w - 4, h), Qt::AlignVCenter | Qt::AlignLeft, text);
  });
}

// ---- the pictures ----

void taskButtons()
{
  draw("BtnFilesRec.png", 128, 128, [](QPainter &p, int, int) {
    page(p, QRectF(30, 14, 56, 72), QColor(235, 240, 250));
    // The second page lies 12 to the right and 10 below the first and hides most of it.
    page(p, QRectF(42, 24, 56, 72), QColor(250, 250, 255));
    p.setPen(QPen(QColor(150, 160, 180), 3));
    // Text lines fall at y 50, 60, 70 and 80; the lens spans 62 to 102, so the lower two show
    // through the glass.
    for (int i = 0; i < 4; i++)
      p.drawLine(QPointF(50, 50 + i * 10), QPointF(86, 50 + i * 10));
    magnifier(p, QPointF(64, 82), 20, QColor(40, 90, 170));
  });
  draw("BtnPhotos.png", 128, 128, [](QPainter &p, int, int) {
    // Saving and restoring gives each photo its own shift and tilt; without it the second would
    // add to the first.
    p.save();
    p.translate(64, 64);
    p.rotate(-10);
    // The origin was moved first, so the boxes are given around (0, 0) and turn about a point
    // inside them.
    picture(p, QRectF(-46, -40, 78, 60));
    p.restore();
    p.save();
    p.translate(70, 70);
    p.rotate(8);
    picture(p, QRectF(-40, -34, 80, 62));
    p.restore();
  });
  draw("BtnPartLayoutRec.png", 128, 128, [](QPainter &p, int, int) {
    hardDisk(p, QRectF(10, 14, 108, 70), QColor(120, 130, 150));
    const QColor parts[] = {QColor(70, 150, 230), QColor(120, 200, 90), QColor(240, 170, 60)};
    // Each block starts 2 after the end of the one before: 12 to 52, 54 to 80 and 82 to 120.
    qreal x = 12;
    const qreal widths[] = {40, 26, 38};
    for (int i = 0; i < 3; i++) {
      p.setPen(QPen(Qt::white, 2));
      p.setBrush(vertical(92, 116, parts[i].lighter(130), parts[i]));
      p.drawRoundedRect(QRectF(x, 92, widths[i], 24), 4, 4);
      x += widths[i] + 2;
    }
  });
  draw("BtnImgCreate.png", 128, 128, [](QPainter &p, int, int) {
    hardDisk(p, QRectF(6, 20, 70, 48), QColor(120, 130, 150));
    // Gradient and circle share centre and radius, so the last colour lands exactly on the rim.
    QRadialGradient disc(QPointF(88, 86), 34);
    disc.setColorAt(0, QColor(250, 250, 255));
    disc.setColorAt(0.6, QColor(190, 210, 240));
    disc.setColorAt(1, QColor(140, 170, 220));
    p.setPen(QPen(QColor(90, 110, 150), 2));
    p.setBrush(disc);
    p.drawEllipse(QPointF(88, 86), 34, 34);
    // The hub is painted white, not cut out, so it stays white on a coloured background.
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(QPointF(88, 86), 8, 8);
    p.setPen(QPen(QColor(60, 180, 80), 8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(30, 80), QPointF(46, 100));
    // The head continues the shaft: its tip at (52, 108) lies beyond the shaft's end at (46, 100),
    // in nearly the same direction.
    QPainterPath head;
    head.moveTo(52, 108);
    head.lineTo(36, 104);
    head.lineTo(50, 92);
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 180, 80));
    p.drawPath(head);
  });
}

void volumeIcons()
{
  draw("disk.png", 32, 32, [](QPainter &p, int, int) { hardDisk(p, QRectF(1, 4, 30, 26), QColor(130, 140, 160)); });
  draw("driveImage.png", 32, 32, [](QPainter &p, int, int) {
    // A smaller disk leaves the lower right corner free for the page laid over it.
    hardDisk(p, QRectF(1, 2, 24, 20), QColor(130, 140, 160));
    page(p, QRectF(16, 12, 14, 18), QColor(210, 230, 255));
  });
  draw("DiskResult.png", 32, 32, [](QPainter &p, int, int) {
    hardDisk(p, QRectF(1, 2, 28, 24), QColor(130, 140, 160));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 160, 60));
    // Circle and tick use the same box, so the tick scales and moves with its badge.
    p.drawEllipse(QRectF(16, 16, 15, 15));
    tick(p, QRectF(16, 16, 15, 15), Qt::white);
  });
}

void fileIcons()
{
  // The edges lie on half pixels, so a one-pixel outline fills whole pixels and stays sharp: left
  // at 2.5, right at 13.5.
  draw("file16x16.png", 16, 16, [](QPainter &p, int, int) { page(p, QRectF(2.5, 1.5, 11, 13), Qt::white); });
  draw("delfile16x16.png", 16, 16, [](QPainter &p, int, int) {
    page(p, QRectF(2.5, 1.5, 11, 13), QColor(245, 245, 245));
    redCross(p, QRectF(8, 8, 6, 6));
  });
  // The four folder icons share one box, so a row does not jump when its folder opens or closes.
  draw("exfolder16x16.png", 16, 16, [](QPainter &p, int, int) { folder(p, QRectF(1, 2, 14, 12), true); });
  draw("unfolder16x16.png", 16, 16, [](QPainter &p, int, int) { folder(p, QRectF(1, 2, 14, 12), false); });
  draw("delExfolder16x16.png", 16, 16, [](QPainter &p, int, int) {
    // The cross comes after the folder and sits in the lower right corner, leaving the folder's
    // shape readable.
    folder(p, QRectF(1, 2, 14, 12), true);
    redCross(p, QRectF(9, 9, 5, 5));
  });
  draw("delUnfolder16x16.png", 16, 16, [](QPainter &p, int, int) {
    folder(p, QRectF(1, 2, 14, 12), false);
    redCross(p, QRectF(9, 9, 5, 5));
  });
}

void viewButtons()
{
  draw("button-list-mode.png", 28, 28, [](QPainter &p, int, int) {
    p.setPen(Qt::NoPen);
    // Rows start at 5, 10.5, 16 and 21.5; the last one ends at 25 of 28.
    for (int i = 0; i < 4; i++) {
      p.setBrush(QColor(60, 110, 170));
      p.drawRect(QRectF(4, 5 + i * 5.5, 4, 3.5));
      p.setBrush(QColor(90, 100, 120));
      p.drawRect(QRectF(10, 5 + i * 5.5, 14, 3.5));
    }
  });
  draw("button-image-mode.png", 28, 28, [](QPainter &p, int, int) {
    // The remainder gives the column and the quotient the row: picture 3 lands at (15, 15) and
    // ends at 24, which leaves 4 on each side.
    for (int i = 0; i < 4; i++)
      picture(p, QRectF(4 + (i % 2) * 11, 4 + (i / 2) * 11, 9, 9));
  });
  draw("expandicon.png", 20, 15, [](QPainter &p, int, int) {
    QPainterPath arrow;
    arrow.moveTo(5, 4);
    arrow.lineTo(15, 4);
    arrow.lineTo(10, 11);
    arrow.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 80, 100));
    p.drawPath(arrow);
  });
  draw("max.png", 16, 16, [](QPainter &p, int, int) {
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(2.5, 3.5, 11, 9));
    // The line just under the top edge makes the rectangle look like a window with a title bar.
    p.drawLine(QPointF(2.5, 5), QPointF(13.5, 5));
  });
  draw("pushpin.png", 16, 16, [](QPainter &p, int, int) {
    p.setPen(QPen(QColor(120, 120, 120), 1.5));
    // The needle starts at y 9, under the head that ends at 9.5, so no gap shows between them.
    p.drawLine(QPointF(8, 9), QPointF(8, 15));
    p.setPen(QPen(QColor(150, 20, 20), 1));
    p.setBrush(QColor(220, 50, 50));
    p.drawEllipse(QRectF(3.5, 1.5, 9, 8));
  });
  const auto comboArrow = [](const QColor &colour) {
    // The colour is captured by value: comboArrow has returned, and its argument is gone, by the
    // time draw calls this painter.
    return [colour](QPainter &p, int, int) {
      QPainterPath arrow;
      arrow.moveTo(1, 2);
      arrow.lineTo(11, 2);
      arrow.lineTo(6, 8);
      arrow.closeSubpath();
      p.setPen(Qt::NoPen);
      p.setBrush(colour);
      p.drawPath(arrow);
    };
  };
  // Both states share one shape and differ in colour only, so the arrow does not move under the
  // pointer.
  draw("arrow_combox_normal.png", 12, 10, comboArrow(QColor(90, 90, 90)));
  draw("arrow_combox_hover.png", 12, 10, comboArrow(QColor(30, 110, 200)));
}

void playerButtons()
{
  // Paints the button's disc and leaves the painter with no pen and a white brush. The symbols
  // drawn afterwards rely on that state, so it has to be called first.
  const auto round = [](QPainter &p, const QColor &colour) {
    p.setPen(QPen(colour.darker(140), 1));
    // The bright centre lies up and left of the button's middle at (12.5, 12.5), as if lit from
    // there.
    QRadialGradient shine(QPointF(10, 8), 14);
    shine.setColorAt(0, colour.lighter(160));
    shine.setColorAt(1, colour);
    p.setBrush(shine);
    p.drawEllipse(QRectF(1, 1, 23, 23));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
  };
  draw("Player Play.png", 25, 25, [&](QPainter &p, int, int) {
    round(p, QColor(40, 160, 70));
    QPainterPath play;
    // The corners average x 12.3 and y 12.5, so the triangle looks centred although its box is
    // not.
    play.moveTo(9.5, 7);
    play.lineTo(18, 12.5);
    play.lineTo(9.5, 18);
    play.closeSubpath();
    p.drawPath(play);
  });
  draw("Pause-Normal-icon.png", 25, 25, [&](QPainter &p, int, int) {
    round(p, QColor(230, 160, 30));
    // The bars run from 8 to 11.5 and from 13.5 to 17, evenly about the middle at 12.5.
    p.drawRect(QRectF(8, 7, 3.5, 11));
    p.drawRect(QRectF(13.5, 7, 3.5, 11));
  });
  draw("Stop.png", 25, 25, [&](QPainter &p, int, int) {
    round(p, QColor(210, 50, 40));
    p.drawRect(QRectF(8, 8, 9, 9));
  });
  draw("tick-icon.png", 64, 64, [](QPainter &p, int, int) {
    QRadialGradient ball(QPointF(26, 22), 40);
    ball.setColorAt(0, QColor(120, 220, 110));
    ball.setColorAt(1, QColor(30, 140, 50));
    p.setPen(QPen(QColor(20, 100, 30), 2));
    p.setBrush(ball);
    p.drawEllipse(QRectF(3, 3, 58, 58));
    tick(p, QRectF(8, 8, 48, 48), Qt::white);
  });
  // Nothing varies from left to right, so the picture can be repeated or stretched sideways
  // without a seam.
  draw("bar.png", 16, 20, [](QPainter &p, int w, int h) {
    QLinearGradient fill(0, 0, 0, h);
    fill.setColorAt(0, QColor(160, 235, 120));
    fill.setColorAt(0.5, QColor(70, 190, 60));
    fill.setColorAt(1, QColor(40, 150, 40));
    p.fillRect(QRect(0, 0, w, h), fill);
    // A faint white line near the top gives the bar its gloss.
    p.setPen(QColor(255, 255, 255, 90));
    p.drawLine(0, 1, w, 1);
  });
}

void scanIcons()
{
  draw("lightning.png", 32, 32, [](QPainter &p, int, int) {
    p.setPen(QPen(QColor(200, 120, 0), 1.2));
    p.setBrush(vertical(0, 32, QColor(255, 240, 90), QColor(250, 170, 20)));
    // Six corners make the bolt; drawPolygon joins the last to the first.
    p.drawPolygon(QPolygonF({{19, 1}, {6, 18}, {15, 18}, {11, 31}, {26, 12}, {17, 12}}));
  });
  draw("deep_scan.png", 32, 32, [](QPainter &p, int, int) {
    hardDisk(p, QRectF(1, 1, 26, 22), QColor(130, 140, 160));
    // A tight fit: the handle ends at 17 + 1.9 * 7 = 30.3 and its round cap reaches 31.9 of 32. A
    // larger radius here would be cut off.
    magnifier(p, QPointF(17, 17), 7, QColor(200, 40, 40));
  });
}

void tipIcons()
{
  draw("icon1.png", 32, 32, [](QPainter &p, int, int) { hardDisk(p, QRectF(2, 4, 28, 24), QColor(140, 150, 170)); });
  draw("icon2.png", 32, 32, [](QPainter &p, int, int) {
    page(p, QRectF(6, 3, 18, 24), Qt::white);
    redCross(p, QRectF(17, 19, 10, 10));
  });
  draw("icon3.png", 32, 32, [](QPainter &p, int, int) { picture(p, QRectF(3, 6, 26, 20)); });
  draw("icon4.png", 32, 32, [](QPainter &p, int, int) {
    p.setPen(QPen(QColor(30, 40, 60), 1));
    p.setBrush(vertical(3, 29, QColor(70, 90, 140), QColor(30, 45, 90)));
    // The step from (22, 3) to (27, 8) cuts the upper right corner, which gives the outline of a
    // memory card.
    p.drawPolygon(QPolygonF({{8, 3}, {22, 3}, {27, 8}, {27, 29}, {8, 29}}));
    p.setBrush(QColor(230, 190, 60));
    for (int i = 0; i < 4; i++)
      p.drawRect(QRectF(11 + i * 4, 5, 2.5, 6));
    p.setPen(Qt::white);
    p.setFont(uiFont(7, true));
    p.drawText(QRectF(8, 16, 19, 10), Qt::AlignCenter, "SD");
  });
  draw("icon5.png", 32, 32, [](QPainter &p, int, int) {
    hardDisk(p, QRectF(2, 2, 28, 24), QColor(140, 150, 170));
    p.setPen(QPen(QColor(240, 120, 20), 3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock: 30 to
    // 310 degrees, leaving a gap of 80.
    p.drawArc(QRectF(14, 14, 14, 14), 30 * 16, 280 * 16);
  });
  draw("icon6.png", 32, 32, [](QPainter &p, int, int) {
    p.setPen(QPen(QColor(40, 50, 60), 1.2));
    p.setBrush(vertical(1, 31, QColor(80, 90, 100), QColor(30, 35, 40)));
    p.drawRoundedRect(QRectF(8, 1, 16, 30), 3, 3);
    p.setBrush(QColor(120, 200, 90));
    p.drawRect(QRectF(10, 4, 12, 21));
    p.setBrush(QColor(200, 200, 200));
    // The button sits at y 28, halfway between the end of the screen at 25 and the end of the body
    // at 31.
    p.drawEllipse(QPointF(16, 28), 1.5, 1.5);
  });
  draw("icon7.png", 32, 32, [](QPainter &p, int, int) {
    QPainterPath bin;
    // The bin narrows from 18 at the top to 14 at the bottom.
    bin.moveTo(7, 9);
    bin.lineTo(25, 9);
    bin.lineTo(23, 30);
    bin.lineTo(9, 30);
    bin.closeSubpath();
    p.setPen(QPen(QColor(40, 80, 120), 1.2));
    p.setBrush(vertical(9, 30, QColor(170, 210, 240), QColor(90, 150, 200)));
    p.drawPath(bin);
    // The gradient starts at y 9, so the lid and its handle above it take the first, lightest
    // colour throughout.
    p.drawRoundedRect(QRectF(5, 5, 22, 4), 1.5, 1.5);
    p.drawRect(QRectF(13, 2, 6, 3));
    for (int i = 0; i < 3; i++)
      p.drawLine(QPointF(12 + i * 4, 13), QPointF(12 + i * 4, 26));
  });
  draw("classy.png", 32, 32, [](QPainter &p, int, int) {
    QRadialGradient bulb(QPointF(14, 11), 14);
    bulb.setColorAt(0, QColor(255, 255, 210));
    bulb.setColorAt(1, QColor(250, 200, 40));
    p.setPen(QPen(QColor(190, 130, 0), 1.2));
    p.setBrush(bulb);
    p.drawEllipse(QRectF(6, 2, 20, 20));
    p.setBrush(QColor(150, 150, 160));
    // The socket begins at y 21 and covers the lowest part of the bulb, which ends at 22.
    p.drawRect(QRectF(12, 21, 8, 7));
    p.setPen(QPen(QColor(90, 90, 100), 1));
    p.drawLine(QPointF(12, 24), QPointF(20, 24));
    p.drawLine(QPointF(13, 30), QPointF(19, 30));
  });
}

QImage logoImage(int size)
{
  QImage image = canvas(size, size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The drawing is laid out on a grid of 64 units and scaled as a whole, pens included: at size 32
  // the factor is 0.5, so the ring is 29 pixels wide and the 6-unit arc 3 pixels thick.
  const qreal s = size / 64.0;
  p.scale(s, s);
  QRadialGradient ring(QPointF(24, 20), 44);
  ring.setColorAt(0, QColor(90, 200, 240));
  ring.setColorAt(1, QColor(10, 90, 150));
  p.setPen(QPen(QColor(5, 60, 110), 2));
  p.setBrush(ring);
  p.drawEllipse(QRectF(3, 3, 58, 58));
  p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  // The arc starts at 60 degrees, which is the point (40, 18), and runs through 280 degrees. The
  // arrow head below is placed around that start, so the two must be moved together.
  p.drawArc(QRectF(16, 16, 32, 32), 60 * 16, 280 * 16);
  QPainterPath head;
  head.moveTo(40, 8);
  head.lineTo(50, 20);
  head.lineTo(36, 22);
  head.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawPath(head);
  p.setBrush(QColor(255, 210, 60));
  p.drawEllipse(QPointF(32, 32), 6, 6);
  return image;
}

void logos()
{
  save(logoImage(64), "logo.png");
  // The icon is drawn anew at 32 instead of being shrunk from the larger one.
  save(logoImage(32), "logo.ico", "ICO");
  QImage drive = canvas(32, 32);
  {
    // The inner block ends this painter before the image is saved.
    QPainter p(&drive);
    p.setRenderHint(QPainter::Antialiasing);
    hardDisk(p, QRectF(2, 4, 28, 24), QColor(140, 150, 170));
  }
  save(drive, "icon1.ico", "ICO");
  draw("companyLogo.png", 170, 40, [](QPainter &p, int w, int h) {
    // The logo is made at the size it is shown in, so it is not resampled; it ends at x 34 and the
    // text starts at 40.
    p.drawImage(QRect(2, 4, 32, 32), logoImage(32));
    p.setFont(uiFont(19, true));
    p.setPen(Qt::white);
    p.drawText(QRect(40, 0, w - 40, h), Qt::AlignVCenter | Qt::AlignLeft, "Tarnbrook");
  });
}

void backgrounds()
{
  draw("bg.png", 862, 592, [](QPainter &p, int w, int h) {
    // The end point lies at 30 percent of the width, about 259, so the bands of colour run
    // slightly aslant.
    QLinearGradient sky(0, 0, w * 0.3, h);
    sky.setColorAt(0, QColor(18, 70, 120));
    sky.setColorAt(0.55, QColor(28, 110, 160));
    sky.setColorAt(1, QColor(12, 50, 90));
    p.fillRect(QRect(0, 0, w, h), sky);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 7; i++) {
      // Seven glows step across from 10 to 94 percent of the width, while the remainder cycles
      // their height through 20, 29 and 38 percent: glow 4 sits at 66 and 29.
      QRadialGradient glow(QPointF(w * (0.1 + 0.14 * i), h * (0.2 + 0.09 * (i % 3))), 140);
      // The white fades to nothing at 140, the radius of the circle drawn, so no edge shows.
      glow.setColorAt(0, QColor(255, 255, 255, 26));
      glow.setColorAt(1, QColor(255, 255, 255, 0));
      p.setBrush(glow);
      p.drawEllipse(glow.center(), 140, 140);
    }
    QPainterPath wave;
    wave.moveTo(0, h * 0.78);
    // From 78 percent of the height on the left to 74 on the right, the first control point pulls
    // the curve up and the second pulls it down; the lines after it close the shape along the
    // bottom.
    wave.cubicTo(w * 0.3, h * 0.66, w * 0.6, h * 0.92, w, h * 0.74);
    wave.lineTo(w, h);
    wave.lineTo(0, h);
    wave.closeSubpath();
    p.setBrush(QColor(255, 255, 255, 18));
    p.drawPath(wave);
  });
  draw("WizardBanner.png", 200, 420, [](QPainter &p, int w, int h) {
    QLinearGradient side(0, 0, 0, h);
    side.setColorAt(0, QColor(40, 150, 110));
    side.setColorAt(1, QColor(10, 80, 60));
    p.fillRect(QRect(0, 0, w, h), side);
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    // Each stripe rises 40 pixels over the width; the parts above the top edge are clipped.
    for (int y = 0; y < h; y += 12)
      p.drawLine(0, y, w, y - 40);
    p.setPen(QPen(QColor(255, 255, 255, 120), 2));
    p.drawLine(w - 1, 0, w - 1, h);
  });
  draw("WinSplash.png", 500, 300, [](QPainter &p, int w, int h) {
    QLinearGradient fill(0, 0, w, h);
    fill.setColorAt(0, QColor(20, 90, 150));
    fill.setColorAt(1, QColor(10, 40, 80));
    p.fillRect(QRect(0, 0, w, h), fill);
    // The logo spans y 70 to 166, and the two lines of text beside it span 70 to 162, so they read
    // as one block.
    p.drawImage(QRect(40, 70, 96, 96), logoImage(96));
    p.setPen(Qt::white);
    p.setFont(uiFont(34, true));
    p.drawText(QRect(150, 70, w - 160, 50), Qt::AlignLeft | Qt::AlignVCenter, "Tarnbrook");
    p.setFont(uiFont(26, false));
    p.drawText(QRect(150, 118, w - 160, 44), Qt::AlignLeft | Qt::AlignVCenter, "Data Recovery");
    p.setPen(QColor(255, 255, 255, 60));
    p.drawLine(40, 200, w - 40, 200);
  });
}

void flagEdge(QPainter &p, const QRect &area)
{
  // Call this after the fills, which would otherwise cover the edge. The dark line keeps white
  // areas visible on a white background.
  p.setPen(QColor(0, 0, 0, 80));
  p.setBrush(Qt::NoBrush);
  // Moving in by half a pixel puts the line on the outermost pixels, from 0.5 to 23.5 and 15.5; on
  // the bare edge half of it would be lost.
  p.drawRect(QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5));
}

void flags()
{
  const QRect area(0, 0, 24, 16);
  // Draws a flag of equal bands, listed from left to right when vertical and from top to bottom
  // otherwise.
  const auto stripes = [&](const QString &name, const QList<QColor> &colours, bool verticalStripes) {
    draw(name, 24, 16, [&](QPainter &p, int w, int h) {
      const int n = colours.size();
      // Each band is half a pixel too long and the next one covers the excess, so no seam shows
      // where edges fall between pixels: three bands in 16 rows start at 0, 5.33 and 10.67. The
      // last excess falls outside the picture.
      for (int i = 0; i < n; i++) {
        if (verticalStripes)
          p.fillRect(QRectF(w * i / qreal(n), 0, w / qreal(n) + 0.5, h), colours[i]);
        else
          p.fillRect(QRectF(0, h * i / qreal(n), w, h / qreal(n) + 0.5), colours[i]);
      }
      flagEdge(p, area);
    });
  };
  stripes("flag_de.png", {Qt::black, QColor(221, 0, 0), QColor(255, 206, 0)}, false);
  stripes("flag_fr.png", {QColor(0, 35, 149), Qt::white, QColor(237, 41, 57)}, true);
  stripes("flag_it.png", {QColor(0, 146, 70), Qt::white, QColor(206, 43, 55)}, true);
  draw("flag_ja.png", 24, 16, [&](QPainter &p, int w, int h) {
    p.fillRect(area, Qt::white);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(188, 0, 45));
    // A diameter of 9.6 is three fifths of the height of 16.
    p.drawEllipse(QPointF(w / 2.0, h / 2.0), 4.8, 4.8);
    flagEdge(p, area);
  });
  draw("flag_us.png", 24, 16, [&](QPainter &p, int w, int h) {
    // Even stripes are red, so the first and the last of the 13 are; each is about 1.2 pixels
    // high.
    for (int i = 0; i < 13; i++)
      p.fillRect(QRectF(0, h * i / 13.0, w, h / 13.0 + 0.3), i % 2 ? Qt::white : QColor(178, 34, 52));
    // The blue field covers seven stripes, about 8.6 pixels, and is painted over them.
    p.fillRect(QRectF(0, 0, w * 0.42, h * 7 / 13.0), QColor(60, 59, 110));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // There is no room for 50 stars, so 20 dots stand for them; the last centre, at (8.9, 6.8), is
    // still inside the field.
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 5; x++)
        p.drawEllipse(QPointF(1.3 + x * 1.9, 1.1 + y * 1.9), 0.45, 0.45);
    flagEdge(p, area);
  });
}

void menuLabels()
{
  const QString latin = QStringLiteral("DejaVu Sans");
  const QString cjk = QStringLiteral("WenQuanYi Micro Hei");
  struct Label {
    const char *code;
    QString language;
    QString task;
    QString family;
  };
  // Each row gives two pictures whose names end in its code, such as labelMenu1_de.png. Only the
  // Japanese row needs the other font.
  const Label labels[] = {
      {"en", QStringLiteral("Language:"), QStringLiteral("Recover data from:"), latin},
      {"ja", QStringLiteral("言語:"), QStringLiteral("復元できるデータ:"), cjk},
      {"de", QStringLiteral("Sprache:"), QStringLiteral("Daten retten von:"), latin},
      {"fr", QStringLiteral("Langue :"), QStringLiteral("Récupérer depuis :"), latin},
      {"it", QStringLiteral("Lingua:"), QStringLiteral("Recupera dati da:"), latin},
  };
  for (const Label &label : labels) {
    textLabel(QStringLiteral("labelMenu1_%1.png").arg(label.code), label.language, label.family, 15);
    textLabel(QStringLiteral("labelMenu2_%1.png").arg(label.code), label.task, label.family, 15);
  }
}

void busyAnimation()
{
  // The order matters: entry 0 is the transparent one, and entries 1 to 8 go from dark to light
  // blue and are picked by position below.
  const QVector<QRgb> palette = {qRgba(0, 0, 0, 0),     qRgb(20, 90, 160),    qRgb(50, 115, 180),
                                 qRgb(80, 140, 195),    qRgb(110, 160, 210),  qRgb(140, 180, 220),
                                 qRgb(170, 200, 230),   qRgb(200, 220, 240),  qRgb(225, 235, 245),
                                 qRgb(255, 255, 255),   qRgb(0, 0, 0),        qRgb(128, 128, 128)};
  QList<QImage> frames;
  for (int frame = 0; frame < 8; frame++) {
    QImage image = canvas(20, 20);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(10, 10);
    for (int dot = 0; dot < 8; dot++) {
      // The dot whose number equals the frame has age 0 and is darkest; adding 8 keeps the
      // remainder from going negative. In frame 3, dot 3 has age 0, dot 4 age 1 and dot 2 age 7,
      // so the dark dot moves on by one place per frame.
      const int age = (dot - frame + 8) % 8;
      const qreal angle = dot * M_PI / 4;
      p.setPen(Qt::NoPen);
      // Taking the colours from the palette means the inside of a dot maps back to its entry
      // exactly; only the softened edges are approximated.
      p.setBrush(QColor::fromRgb(palette[1 + age]));
      // The dots reach 7 + 2.2 = 9.2 from the centre, within the 10 available.
      p.drawEllipse(QPointF(7 * qCos(angle), 7 * qSin(angle)), 2.2, 2.2);
    }
    p.end();
    frames.append(image);
  }
  // Eight frames of 10 hundredths make one turn in 0.8 seconds.
  const QByteArray gif = writeAnimatedGif(frames, palette, 10, true);
  QFile file(QDir(outputFolder).filePath("progressAnimation.gif"));
  // The empty result is tested first, so a failed encoding does not open and truncate an existing
  // file; a short write counts as a failure too.
  if (gif.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(gif) != gif.size()) {
    std::fprintf(stderr, "could not write progressAnimation.gif\n");
    failures++;
  }
}

}  // namespace

int main(int argc, char **argv)
{
  // Must exist before any font or text is used. It comes before the count is tested because Qt
  // removes its own options from the arguments.
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_pictures OUTPUT_FOLDER\n");
    return 2;
  }
  outputFolder = QString::fromLocal8Bit(argv[1]);
  // Makes the missing parents as well. A failure here is not tested; it shows up when the pictures
  // cannot be saved.
  QDir().mkpath(outputFolder);
  taskButtons();
  volumeIcons();
  fileIcons();
  viewButtons();
  playerButtons();
  scanIcons();
  tipIcons();
  logos();
  backgrounds();
  flags();
  menuLabels();
  busyAnimation();
  // Ends with 0 when everything was written and 1 when something was not; 2 is kept for wrong
  // usage.
  return failures == 0 ? 0 : 1;
}
