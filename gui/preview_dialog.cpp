/*
 * Builds a dialog with one tab left for its kind, then fills it from bytes or from a picture file.
 * Pictures go through the decoder into scene_ and are fitted again when the dialog is shown; text
 * and hex go into the text edit. Media is copied into mediaBytes_ and read through mediaBuffer_,
 * and both must outlive the player's use of them. Closing during playback is therefore deferred:
 * closeEvent() stops the player, stateChanged() sees the stop, and a zero timer releases the media
 * and accepts the dialog.
 */
#include "gui/preview_dialog.h"

#include <QBuffer>
#include <QByteArray>
#include <QCloseEvent>
#include <QGraphicsPixmapItem>
#include <QTextStream>
#include <QTimer>

#include <phonon/AudioOutput>
#include <phonon/MediaObject>
#include <phonon/MediaSource>
#include <phonon/VideoWidget>

#include "gui/message_helper.h"
#include "gui/picture_decode.h"

namespace {

// Phonon's volume is a factor of the full level (1.0); a little over a third
// of it is a comfortable preview level.
constexpr qreal kPreviewVolume = 0.35;
constexpr qint32 kTickMilliseconds = 1000;

}  // namespace

RdkDlgPreview::RdkDlgPreview(QWidget *parent, const QString &fileName, quint64 size, int kind)
    : QDialog(parent), kind_(kind)
{
  ui.setupUi(this);
  ui.m_sizelabel->setText(RdkDRMessageHelper::sizeToText(size, 2));
  QWidget *keep;
  switch (kind) {
  case PictureKind:
    keep = ui.tab_2;
    break;
  case MediaKind:
    keep = ui.tab_3;
    ui.m_seekSlider->setMediaObject(ui.m_multimediaPlayer->mediaObject());
    ui.m_multimediaPlayer->videoWidget()->setAspectRatio(Phonon::VideoWidget::AspectRatioAuto);
    ui.m_multimediaPlayer->videoWidget()->setScaleMode(Phonon::VideoWidget::FitInView);
    connect(ui.m_multimediaPlayer->mediaObject(), &Phonon::MediaObject::stateChanged, this,
            &RdkDlgPreview::stateChanged);
    ui.m_dimdeslabel->hide();
    ui.m_dimlabel->hide();
    break;
  default:
    keep = ui.tab;
    ui.m_dimdeslabel->hide();
    ui.m_dimlabel->hide();
    break;
  }
  // Runs backwards because removing a tab shifts the indices after it. removeTab() does not delete
  // the page, so the ui pointers into removed pages stay valid.
  for (int index = ui.m_previewTabWidget->count() - 1; index >= 0; index--)
    if (ui.m_previewTabWidget->widget(index) != keep)
      ui.m_previewTabWidget->removeTab(index);
  ui.m_previewTabWidget->setTabText(0, fileName);
  ui.m_picPreview->setBackgroundBrush(Qt::black);
  // A picture is fitted into the view, never scrolled.
  ui.m_picPreview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ui.m_picPreview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(ui.m_exitBtn, &QPushButton::clicked, this, &QWidget::close);
}

RdkDlgPreview::~RdkDlgPreview()
{
  releaseMedia();
}

// Fits the size into 600 x 400, keeping proportions: 1200 x 400 becomes 600 x 200, 300 x 800
// becomes 150 x 400, and 500 x 450, whose height would be 540, becomes 444 x 400. Smaller and
// empty sizes come back unchanged.
QSize RdkDlgPreview::shownPictureSize(const QSize &size)
{
  const int w = size.width();
  const int h = size.height();
  if ((w <= kPictureWidth && h <= kPictureHeight) || w <= 0 || h <= 0)
    return size;
  const double ratio = static_cast<double>(w) / h;
  if (ratio >= 1) {
    int height = static_cast<int>(kPictureWidth / ratio);
    // A very flat picture rounds to no height, such as 800 x 1 (600 / 800); it keeps its own so
    // the scaled picture is not empty.
    if (height == 0)
      height = h;
    // A nearly square picture would be taller than the view; it fits by its height.
    if (height > kPictureHeight)
      return QSize(static_cast<int>(ratio * kPictureHeight), kPictureHeight);
    return QSize(kPictureWidth, height);
  }
  int width = static_cast<int>(ratio * kPictureHeight);
  if (width == 0)
    width = w;
  return QSize(width, kPictureHeight);
}

QString RdkDlgPreview::hexText(const char *data, quint64 length)
{
  static const char digits[] = "0123456789ABCDEF";
  const int shown = static_cast<int>(qMin(length, kHexLimit));
  QString text;
  // A full line takes 73 characters: 7 for the offset and its space, 48 of hex, the tab, 16
  // characters and the line end.
  text.reserve((shown / 16 + 1) * 74);
  for (int line = 0; line < shown; line += 16) {
    const int count = qMin(16, shown - line);
    text += QStringLiteral("%1 ").arg(line, 6, 16, QLatin1Char('0')).toUpper();
    for (int i = 0; i < count; i++) {
      const auto byte = static_cast<unsigned char>(data[line + i]);
      text += QLatin1Char(digits[byte >> 4]);
      text += QLatin1Char(digits[byte & 15]);
      text += QLatin1Char(' ');
    }
    // Pads a short last line so its character column stays aligned: 4 bytes leave 36 spaces.
    text += QString(3 * (16 - count), QLatin1Char(' '));
    text += QLatin1Char('\t');
    for (int i = 0; i < count; i++) {
      const auto byte = static_cast<unsigned char>(data[line + i]);
      text += byte > 31 ? QChar(QLatin1Char(static_cast<char>(byte))) : QChar(QLatin1Char('.'));
    }
    text += QLatin1Char('\n');
  }
  return text;
}

bool RdkDlgPreview::showPreview(const char *data, quint64 length)
{
  if (data == nullptr)
    length = 0;
  // Callers hand at most 10 MiB; anything past what a byte array holds is not shown.
  const int bytes = static_cast<int>(qMin<quint64>(length, 0x7FFFFFFF));
  switch (kind_) {
  case PictureKind: {
    // fromRawData() does not copy, so the caller's bytes must stay valid until decoding is done.
    QImage picture = decodePicture(QByteArray::fromRawData(data, bytes));
    if (picture.isNull())
      return false;
    // Set before scaling, so the label gives the picture's real dimensions.
    ui.m_dimlabel->setText(QStringLiteral("%1 X %2").arg(picture.width()).arg(picture.height()));
    const QSize shown = shownPictureSize(picture.size());
    if (shown != picture.size())
      picture = picture.scaled(shown, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    showInScene(picture);
    return true;
  }
  case MediaKind: {
    // A second call must detach the player from the earlier copy before the pointers to it are
    // overwritten.
    releaseMedia();
    mediaBytes_ = new QByteArray(data, bytes);
    // The buffer refers to the byte array rather than copying it, so the array has to live longer.
    mediaBuffer_ = new QBuffer(mediaBytes_, this);
    mediaBuffer_->open(QIODevice::ReadOnly);
    Phonon::VideoPlayer *player = ui.m_multimediaPlayer;
    player->load(Phonon::MediaSource(mediaBuffer_));
    player->mediaObject()->setTickInterval(kTickMilliseconds);
    player->setVolume(kPreviewVolume);
    player->play();
    return true;
  }
  case HexKind:
    ui.m_textEdit->setPlainText(hexText(data, static_cast<quint64>(bytes)));
    return true;
  case TextKind: {
    QTextStream stream(QByteArray::fromRawData(data, bytes));
    ui.m_textEdit->setPlainText(stream.readAll());
    return true;
  }
  default:
    return false;
  }
}

bool RdkDlgPreview::showPictureFile(const QString &path)
{
  const QImage picture = decodePictureFile(path);
  if (picture.isNull())
    return false;
  showInScene(picture);
  ui.m_picPreview->show();
  return true;
}

void RdkDlgPreview::showInScene(const QImage &picture)
{
  scene_.clear();
  scene_.addPixmap(QPixmap::fromImage(picture));
  scene_.setSceneRect(0, 0, picture.width(), picture.height());
  ui.m_picPreview->setScene(&scene_);
  fitPicture();
}

void RdkDlgPreview::fitPicture()
{
  QGraphicsView *view = ui.m_picPreview;
  // Starts from the plain transform so that repeated calls do not build on an earlier fit.
  view->resetTransform();
  const QSize room = view->viewport()->size();
  const QSizeF picture = scene_.sceneRect().size();
  // fitInView() would also enlarge, hence the size test. A hidden view may not have its final size
  // yet; showEvent() fits again.
  if (view->isVisible() && (picture.width() > room.width() || picture.height() > room.height()))
    view->fitInView(scene_.sceneRect(), Qt::KeepAspectRatio);
}

void RdkDlgPreview::showEvent(QShowEvent *event)
{
  QDialog::showEvent(event);
  fitPicture();
}

bool RdkDlgPreview::mediaPlaying() const
{
  // The byte copy doubles as the sign that media was loaded.
  if (mediaBytes_ == nullptr)
    return false;
  const Phonon::State state = ui.m_multimediaPlayer->mediaObject()->state();
  return state == Phonon::PlayingState || state == Phonon::BufferingState;
}

// The byte copy stays allocated here; releaseMedia() frees it later.
void RdkDlgPreview::clearPreviewedBuffer()
{
  if (!mediaPlaying())
    return;
  ui.m_multimediaPlayer->stop();
  ui.m_multimediaPlayer->mediaObject()->clear();
}

void RdkDlgPreview::releaseMedia()
{
  // Makes repeated calls harmless: closing and the destructor may both come here.
  if (mediaBytes_ == nullptr)
    return;
  // Clearing the source takes the back end's pipeline down before it returns,
  // so nothing reads the copy afterwards.
  ui.m_multimediaPlayer->stop();
  ui.m_multimediaPlayer->mediaObject()->clear();
  // The buffer goes first, as it still points at the bytes.
  delete mediaBuffer_;
  mediaBuffer_ = nullptr;
  delete mediaBytes_;
  mediaBytes_ = nullptr;
}

void RdkDlgPreview::closeEvent(QCloseEvent *event)
{
  if (!mediaPlaying()) {
    releaseMedia();
    QDialog::closeEvent(event);
    return;
  }
  // The player lets go of the bytes only once it has stopped: the dialog
  // closes on the state change that says so.
  closing_ = true;
  // closing_ is already set, so a state change sent during stop() is recognised.
  ui.m_multimediaPlayer->stop();
  event->ignore();
}

void RdkDlgPreview::stateChanged(Phonon::State newState, Phonon::State)
{
  if (!closing_ || newState == Phonon::PlayingState || newState == Phonon::BufferingState)
    return;
  // Reset first, so state changes caused by releasing the media do not schedule a second close.
  closing_ = false;
  // Not from inside the media object's own signal: the source is cleared
  // once that has returned, and the dialog closes after it.
  QTimer::singleShot(0, this, [this] {
    releaseMedia();
    accept();
  });
}
