/*
 * Turns one source record into one thumbnail record: the picture is decoded, shrunk until neither
 * side passes the configured maximum, and saved as JPEG into the destination. A picture that
 * cannot be decoded or saved still gives a finished record with its tag, but with empty data and a
 * result of 0.
 */
#include "gui/thumbnail_adapter.h"

#include <QBuffer>
#include <QString>

#include "gui/picture_decode.h"
#include "gui/stream_record.h"

void RdkGetThumbnailAdapter::configure(const QString &key, const QString &value)
{
  if (key == QLatin1String("THUMBNAIL_MAX_SIZE")) {
    bool ok = false;
    const int side = value.toInt(&ok, 10);
    if (ok && side > 0)
      maximumSide_ = side;
  }
}

QSize RdkGetThumbnailAdapter::thumbnailSize(const QSize &size, int maximumSide)
{
  // 64-bit, so the products below cannot overflow. With a maximum of 128, 4000 x 3000 becomes 128
  // x 96, from 3000 * 128 / 4000.
  const qint64 w = size.width();
  const qint64 h = size.height();
  if (w <= maximumSide && h <= maximumSide)
    return size;
  // A very long, thin picture would lose a side entirely; it keeps one pixel.
  if (h < w)
    return QSize(maximumSide, static_cast<int>(qMax<qint64>(1, h * maximumSide / w)));
  return QSize(static_cast<int>(qMax<qint64>(1, w * maximumSide / h)), maximumSide);
}

int RdkGetThumbnailAdapter::transform(StreamRecord &destination, const StreamRecord &source)
{
  QImage picture = source.kind == kStreamKindBytes ? decodePicture(source.data)
                                                    : decodePictureFile(QString::fromLocal8Bit(source.data));

  // Whatever the destination held before must go, or a failed decode would pass on an old picture.
  destination.data.clear();
  if (!picture.isNull()) {
    const QSize size = thumbnailSize(picture.size(), maximumSide_);
    if (size != picture.size())
      picture = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QBuffer buffer(&destination.data);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "JPG"))
      destination.data.clear();
  }
  destination.type = source.type;
  destination.kind = source.kind;
  destination.transformed = 1;
  destination.reserved = source.reserved;
  destination.tag = source.tag;
  destination.reservedWords[0] = source.reservedWords[0];
  destination.reservedWords[1] = source.reservedWords[1];
  return destination.data.size();
}
