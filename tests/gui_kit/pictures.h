// Pictures made in memory for the thumbnail and preview tests.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

// The picture encoded in `format` ("PNG", "JPG", ...), as a file would hold it.
inline QByteArray encodedPicture(const QImage &picture, const char *format, int quality = -1)
{
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, format, quality);
  return bytes;
}
