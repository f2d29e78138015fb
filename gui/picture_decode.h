// Decodes pictures read off a disk for thumbnails and previews. Safe on any
// thread (QImage only).
#pragma once

#include <QImage>

class QByteArray;
class QString;

// A picture whose header claims more pixels than this is not decoded: a
// damaged header must not make a 10 MiB file allocate gigabytes.
constexpr qint64 kMaximumPicturePixels = qint64(1) << 26;

// The picture in `bytes`, of any format Qt reads, told by its content; a null
// image when the bytes hold no picture, a damaged one, or one too large.
QImage decodePicture(const QByteArray &bytes);
// The same for a file on this machine.
QImage decodePictureFile(const QString &path);
