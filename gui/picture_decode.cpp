/*
 * Decodes an image from a byte array or from a file. Both entry points hand their reader to one
 * helper, which checks the claimed size before it reads any pixels.
 */
#include "gui/picture_decode.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QString>

namespace {

QImage readPicture(QImageReader &reader)
{
  reader.setDecideFormatFromContent(true);
  const QSize size = reader.size();
  // The product is taken in 64 bits, so it cannot overflow; 8192 x 8192 is exactly the limit and
  // still passes.
  if (size.isValid() && qint64(size.width()) * size.height() > kMaximumPicturePixels)
    return QImage();
  QImage picture;
  if (!reader.read(&picture))
    return QImage();
  return picture;
}

}  // namespace

QImage decodePicture(const QByteArray &bytes)
{
  if (bytes.isEmpty())
    return QImage();
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  return readPicture(reader);
}

QImage decodePictureFile(const QString &path)
{
  QImageReader reader(path);
  return readPicture(reader);
}
