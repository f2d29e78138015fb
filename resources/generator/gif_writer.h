// A small GIF89a writer: Qt reads GIF but cannot write it, and the bundle's
// busy animation is one.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QVector>

// Writes the frames as a looping animation. Every frame is mapped to the
// palette (at most 256 colours, nearest colour); a pixel whose alpha is under
// 128 becomes the transparent entry, which is index 0 when `transparent` is set.
QByteArray writeAnimatedGif(const QList<QImage> &frames, const QVector<QRgb> &palette, int delayCentiseconds,
                            bool transparent);
