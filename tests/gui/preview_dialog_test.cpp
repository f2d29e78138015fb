/*
 * Drives the preview dialog with bytes built in memory and checks what each kind of preview shows:
 * a scaled picture, a hex dump, decoded text or playing media. A test constructs the dialog with a
 * name, a size and a kind, hands the data to showPreview, then reads the widgets through the
 * dialog's public ui member. The scaling and hex layout rules are also checked directly through
 * static functions, without a dialog. The media test depends on a working Phonon back end and
 * skips itself without one.
 */
#include <QCloseEvent>
#include <QDataStream>
#include <QGraphicsPixmapItem>
#include <QScrollBar>
#include <QTest>

#include <phonon/BackendCapabilities>
#include <phonon/MediaObject>

#include <cmath>

#include "gui/message_helper.h"
#include "gui/preview_dialog.h"
#include "tests/gui_kit/gui_fixture.h"
#include "tests/gui_kit/pictures.h"

namespace {

QByteArray picture(int width, int height, const char *format = "PNG")
{
  QImage image(width, height, QImage::Format_RGB32);
  // A new QImage holds uninitialised pixels, so the fill is what makes the picture the same on
  // each run.
  image.fill(QColor(30, 120, 200));
  return encodedPicture(image, format);
}

// One second of a 440 Hz tone, 8 kHz mono 16-bit PCM.
QByteArray toneWav()
{
  const int rate = 8000;
  QByteArray samples;
  QDataStream out(&samples, QIODevice::WriteOnly);
  // QDataStream writes big-endian by default, while RIFF data is little-endian; both streams need
  // this setting.
  out.setByteOrder(QDataStream::LittleEndian);
  for (int i = 0; i < rate; i++)
    out << static_cast<qint16>(8000 * std::sin(2 * M_PI * 440 * i / rate));
  QByteArray wav;
  QDataStream header(&wav, QIODevice::WriteOnly);
  header.setByteOrder(QDataStream::LittleEndian);
  // writeRawData puts down just the four letters; operator<< on a C string would add a length and
  // a terminating zero.
  header.writeRawData("RIFF", 4);
  // The RIFF size leaves out its own 8 leading bytes: 8000 samples of 2 bytes give 36 + 16000 =
  // 16036.
  header << static_cast<quint32>(36 + samples.size());
  header.writeRawData("WAVEfmt ", 8);
  header << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2)
         << quint16(16);
  header.writeRawData("data", 4);
  header << static_cast<quint32>(samples.size());
  return wav + samples;
}

class PreviewDialogTest : public GuiTest {};

TEST_F(PreviewDialogTest, PictureSizeFitsTheView)
{
  // The view's limit is 600 by 400 and the smaller ratio wins: 700x500 scales by min(600/700,
  // 400/500) = 0.8 to 560x400. Smaller pictures are not enlarged, and a side that would round to
  // nothing stays 1, as for 100000x1.
  const struct {
    QSize decoded;
    QSize shown;
  } cases[] = {
      {{5000, 1000}, {600, 120}}, {{100, 5000}, {8, 400}},   {{800, 800}, {400, 400}},
      {{100, 80}, {100, 80}},     {{600, 400}, {600, 400}},  {{100000, 1}, {600, 1}},
      {{1, 100000}, {1, 400}},    {{700, 500}, {560, 400}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(RdkDlgPreview::shownPictureSize(c.decoded), c.shown) << c.decoded.width() << "x" << c.decoded.height();
}

// A 4:3 photo, wide or tall, is shown whole: no scroll bar, no part cut off.
TEST_F(PreviewDialogTest, APictureFitsTheViewWithoutScrollBars)
{
  for (const QSize &size : {QSize(800, 600), QSize(600, 800), QSize(5000, 1000)}) {
    SCOPED_TRACE(size.width());
    RdkDlgPreview dialog(nullptr, "photo.png", 1000, RdkDlgPreview::PictureKind);
    const QByteArray bytes = picture(size.width(), size.height());
    ASSERT_TRUE(dialog.showPreview(bytes.constData(), bytes.size()));
    // Without this the scroll bar checks would pass emptily, since isVisible() is false for a
    // widget whose window is not shown.
    dialog.show();
    QGraphicsView *view = dialog.ui.m_picPreview;
    EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(view->verticalScrollBar()->isVisible());
    const QRect shown = view->mapFromScene(view->sceneRect()).boundingRect();
    // One pixel of slack on each side allows for rounding when scene coordinates are mapped to the
    // view.
    EXPECT_TRUE(view->viewport()->rect().adjusted(-1, -1, 1, 1).contains(shown))
        << shown.width() << "x" << shown.height() << " in " << view->viewport()->width() << "x"
        << view->viewport()->height();
    // A picture shrunk to a speck would pass the checks above, so its width needs a lower bound
    // too.
    EXPECT_GT(shown.width(), view->viewport()->width() / 3);
  }
}

TEST_F(PreviewDialogTest, ShowsAPictureScaled)
{
  RdkDlgPreview dialog(nullptr, "wide.png", 123456, RdkDlgPreview::PictureKind);
  const QByteArray bytes = picture(5000, 1000);
  ASSERT_TRUE(dialog.showPreview(bytes.constData(), bytes.size()));
  EXPECT_EQ(dialog.ui.m_dimlabel->text(), "5000 X 1000");
  // The size label follows the size given to the constructor, not the length of the encoded bytes.
  EXPECT_EQ(dialog.ui.m_sizelabel->text(), RdkDRMessageHelper::sizeToText(123456, 2));
  ASSERT_EQ(dialog.ui.m_previewTabWidget->count(), 1);
  EXPECT_EQ(dialog.ui.m_previewTabWidget->widget(0), dialog.ui.tab_2);
  EXPECT_EQ(dialog.ui.m_previewTabWidget->tabText(0), "wide.png");
  QGraphicsScene *scene = dialog.ui.m_picPreview->scene();
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->sceneRect(), QRectF(0, 0, 600, 120));
  // Must hold before the next line, which takes the first item and casts it to a pixmap item
  // unchecked.
  ASSERT_EQ(scene->items().size(), 1);
  EXPECT_EQ(static_cast<QGraphicsPixmapItem *>(scene->items().first())->pixmap().size(), QSize(600, 120));
  EXPECT_EQ(dialog.ui.m_picPreview->backgroundBrush().color(), QColor(Qt::black));
}

TEST_F(PreviewDialogTest, UndecodablePictureAndUnknownKind)
{
  // Starts like a JPEG, so recognising the leading bytes is not enough: the decoding itself has to
  // fail.
  const QByteArray junk = QByteArray::fromHex("FFD8FFE0") + " not really a picture";
  RdkDlgPreview dialog(nullptr, "x.jpg", junk.size(), RdkDlgPreview::PictureKind);
  EXPECT_FALSE(dialog.showPreview(junk.constData(), junk.size()));
  EXPECT_FALSE(dialog.showPreview(nullptr, 0));

  RdkDlgPreview unknown(nullptr, "x.bin", 4, 5);
  EXPECT_FALSE(unknown.showPreview("abcd", 4));
  ASSERT_EQ(unknown.ui.m_previewTabWidget->count(), 1);
  EXPECT_EQ(unknown.ui.m_previewTabWidget->widget(0), unknown.ui.tab);
  // The dialog is never shown, so isVisible() would be false anyway; isHidden() tells that the
  // label itself was hidden.
  EXPECT_TRUE(unknown.ui.m_dimlabel->isHidden());
}

TEST_F(PreviewDialogTest, HexLinesOfTwentyBytes)
{
  QByteArray bytes;
  for (int i = 0; i < 20; i++)
    bytes.append(static_cast<char>(i * 13 + 20));  // 0x14 ... 0x105 wraps past 0xFF
  RdkDlgPreview dialog(nullptr, "a.bin", 20, RdkDlgPreview::HexKind);
  ASSERT_TRUE(dialog.showPreview(bytes.constData(), bytes.size()));
  // A row is a six-digit hex offset, up to 16 bytes, a tab and the characters, with control bytes
  // as dots. The second row has 4 bytes, so 12 missing ones at 3 columns each leave 36 spaces and
  // keep the tab in place.
  const QString expected =
      "000000 14 21 2E 3B 48 55 62 6F 7C 89 96 A3 B0 BD CA D7 \t.!.;HUbo|\u0089\u0096\u00A3\u00B0\u00BD\u00CA\u00D7\n"
      "000010 E4 F1 FE 0B " +
      QString(36, ' ') + "\t\u00E4\u00F1\u00FE.\n";
  EXPECT_EQ(RdkDlgPreview::hexText(bytes.constData(), 20).toStdString(), expected.toStdString());
  EXPECT_EQ(dialog.ui.m_textEdit->toPlainText().toStdString(), expected.toStdString());
}

TEST_F(PreviewDialogTest, HexViewStopsAt51200Bytes)
{
  const QByteArray bytes(100000, 'A');
  const QString text = RdkDlgPreview::hexText(bytes.constData(), bytes.size());
  const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
  // 51200 bytes at 16 a row make 3200 rows, and the last starts at 3199 * 16 = 51184, which is
  // 0xC7F0.
  ASSERT_EQ(lines.size(), 3200);
  EXPECT_TRUE(lines.last().startsWith("00C7F0 41 ")) << lines.last().toStdString();
  EXPECT_EQ(RdkDlgPreview::hexText(bytes.constData(), 0), QString());
}

TEST_F(PreviewDialogTest, TextViewDecodesByLocaleAndByteOrderMark)
{
  const struct {
    QByteArray bytes;
    QString text;
  } cases[] = {
      {QByteArray("caf\xC3\xA9\nline two\n"), QString::fromUtf8("caf\xC3\xA9\nline two\n")},
      {QByteArray("\xFF\xFEh\0i\0", 6), "hi"},
  };
  // The second case gives its length of 6 explicitly, because its UTF-16 text holds zero bytes
  // that would end a C string early.
  for (const auto &c : cases) {
    RdkDlgPreview dialog(nullptr, "notes.txt", c.bytes.size(), RdkDlgPreview::TextKind);
    ASSERT_TRUE(dialog.showPreview(c.bytes.constData(), c.bytes.size()));
    EXPECT_EQ(dialog.ui.m_textEdit->toPlainText(), c.text);
    EXPECT_EQ(dialog.ui.m_previewTabWidget->tabText(0), "notes.txt");
    EXPECT_TRUE(dialog.ui.m_dimdeslabel->isHidden());
  }
}

// Opens a tone in the media view and closes the dialog while it plays.
TEST_F(PreviewDialogTest, MediaStopsBeforeTheDialogCloses)
{
  if (Phonon::BackendCapabilities::availableMimeTypes().isEmpty())
    GTEST_SKIP() << "no Phonon back end loads here";
  const QByteArray wav = toneWav();
  auto *dialog = new RdkDlgPreview(nullptr, "tone.wav", wav.size(), RdkDlgPreview::MediaKind);
  Phonon::MediaObject *media = dialog->ui.m_multimediaPlayer->mediaObject();
  ASSERT_TRUE(dialog->showPreview(wav.constData(), wav.size()));
  dialog->show();
  // Waits with the event loop running, and an error ends the wait as well, so a back end that
  // cannot play leads to the skip below without using up the 10 seconds.
  const bool settled = QTest::qWaitFor(
      [&] { return media->state() == Phonon::PlayingState || media->state() == Phonon::ErrorState; }, 10000);
  if (!settled || media->state() != Phonon::PlayingState) {
    // Copied before the delete, as the media object comes from the dialog's own player.
    const QString reason = media->errorString();
    delete dialog;
    GTEST_SKIP() << "the GStreamer back end cannot play here: " << reason.toStdString();
  }
  EXPECT_EQ(media->tickInterval(), 1000);
  EXPECT_NEAR(dialog->ui.m_multimediaPlayer->volume(), 0.35, 0.01);

  // The first close is refused while the tone plays; the dialog stays up and then disappears by
  // itself, with no second close() from the test. By then playback has ended and the source is
  // empty, so the player no longer refers to the previewed data.
  EXPECT_FALSE(dialog->close());
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 10000));
  EXPECT_NE(media->state(), Phonon::PlayingState);
  EXPECT_EQ(media->currentSource().type(), Phonon::MediaSource::Empty);
  delete dialog;
}

}  // namespace
