/*
 * Encodes images as one looping GIF: header and shared palette, loop block, then for each frame a
 * control block, a descriptor and compressed pixels. writeAnimatedGif turns pixels into palette
 * indices through nearest, and a fresh LzwWriter per frame appends their codes straight to the
 * output. The first frame sets the size; the others are scaled to it.
 */
#include "gif_writer.h"

#include <QHash>

namespace {

// Low byte first, as GIF stores its numbers: 300 goes out as 2C 01.
void putWord(QByteArray &out, int value)
{
  out.append(char(value & 0xFF));
  out.append(char((value >> 8) & 0xFF));
}

// Variable-length LZW as GIF wants it: codes packed least significant bit
// first into sub-blocks of at most 255 bytes.
class LzwWriter {
public:
  LzwWriter(QByteArray &out, int minCodeSize) : out_(out), minCodeSize_(minCodeSize) {}

  // The prefix is the code of the longest run matched so far. While the table knows the run plus
  // the next index, it grows; otherwise the prefix is written, the longer run gets a new code and
  // matching restarts at that index.
  void encode(const QVector<quint8> &indices)
  {
    const int clear = 1 << minCodeSize_;
    const int end = clear + 1;
    resetTable();
    put(clear);
    int prefix = -1;
    for (quint8 index : indices) {
      if (prefix < 0) {
        prefix = index;
        continue;
      }
      const quint32 key = (quint32(prefix) << 8) | index;
      const auto found = table_.constFind(key);
      if (found != table_.constEnd()) {
        prefix = found.value();
        continue;
      }
      put(prefix);
      if (nextCode_ < 4096) {
        table_.insert(key, nextCode_++);
        // Codes widen once the one just assigned no longer fits: at 3 bits code 7 still does, code
        // 8 moves the width to 4. The limit is 12 bits.
        if (nextCode_ > (1 << codeSize_) && codeSize_ < 12)
          codeSize_++;
      } else {
        // The clear code must go out before the reset, as the reader still expects it at the old
        // width.
        put(clear);
        resetTable();
      }
      prefix = index;
    }
    if (prefix >= 0)
      put(prefix);
    put(end);
    flush();
  }

private:
  void resetTable()
  {
    table_.clear();
    codeSize_ = minCodeSize_ + 1;
    nextCode_ = (1 << minCodeSize_) + 2;
  }

  void put(int code)
  {
    // At most 7 bits wait here, so 12 more always fit.
    bits_ |= quint32(code) << bitCount_;
    bitCount_ += codeSize_;
    while (bitCount_ >= 8) {
      pushByte(quint8(bits_ & 0xFF));
      bits_ >>= 8;
      bitCount_ -= 8;
    }
  }

  void pushByte(quint8 byte)
  {
    block_.append(char(byte));
    if (block_.size() == 255)
      writeBlock();
  }

  void writeBlock()
  {
    out_.append(char(block_.size()));
    out_.append(block_);
    block_.clear();
  }

  void flush()
  {
    // The last, partly filled byte is padded with zero bits.
    if (bitCount_ > 0)
      pushByte(quint8(bits_ & 0xFF));
    bits_ = 0;
    bitCount_ = 0;
    if (!block_.isEmpty())
      writeBlock();
    out_.append(char(0));
  }

  QByteArray &out_;
  const int minCodeSize_;
  int codeSize_ = 0;
  int nextCode_ = 0;
  quint32 bits_ = 0;
  int bitCount_ = 0;
  QByteArray block_;
  QHash<quint32, int> table_;
};

int nearest(const QVector<QRgb> &palette, QRgb colour, bool transparent)
{
  // Entry 0 is reserved when transparent, so an opaque black pixel cannot turn into a hole.
  int best = transparent ? 1 : 0;
  int bestDistance = INT_MAX;
  for (int i = best; i < palette.size(); i++) {
    const int dr = qRed(palette[i]) - qRed(colour);
    const int dg = qGreen(palette[i]) - qGreen(colour);
    const int db = qBlue(palette[i]) - qBlue(colour);
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

}  // namespace

QByteArray writeAnimatedGif(const QList<QImage> &frames, const QVector<QRgb> &palette, int delayCentiseconds,
                            bool transparent)
{
  if (frames.isEmpty() || palette.isEmpty() || palette.size() > 256)
    return QByteArray();
  int bits = 1;
  // The table size must be a power of two: 12 colours need 4 bits, and the 4 spare entries are
  // filled with black.
  while ((1 << bits) < palette.size())
    bits++;
  const int width = frames.first().width();
  const int height = frames.first().height();

  QByteArray out("GIF89a");
  putWord(out, width);
  putWord(out, height);
  out.append(char(0x80 | ((bits - 1) << 4) | (bits - 1)));  // global table, its size
  out.append(char(0));                                       // background index
  out.append(char(0));                                       // aspect
  for (int i = 0; i < (1 << bits); i++) {
    const QRgb colour = i < palette.size() ? palette[i] : 0;
    out.append(char(qRed(colour)));
    out.append(char(qGreen(colour)));
    out.append(char(qBlue(colour)));
  }
  // Loop for ever.
  out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
  putWord(out, 0);
  out.append(char(0));

  for (const QImage &source : frames) {
    // Colours are compared without premultiplied alpha, so soft edges keep their true hue.
    const QImage frame = source.convertToFormat(QImage::Format_ARGB32).scaled(width, height);
    out.append("\x21\xF9\x04", 3);
    out.append(char((2 << 2) | (transparent ? 1 : 0)));  // dispose to background
    putWord(out, delayCentiseconds);
    out.append(char(0));
    out.append(char(0));

    out.append(char(0x2C));
    putWord(out, 0);
    putWord(out, 0);
    putWord(out, width);
    putWord(out, height);
    out.append(char(0));

    QVector<quint8> indices;
    indices.reserve(width * height);
    for (int y = 0; y < height; y++) {
      const QRgb *line = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
      for (int x = 0; x < width; x++) {
        if (transparent && qAlpha(line[x]) < 128)
          indices.append(0);
        else
          indices.append(quint8(nearest(palette, line[x], transparent)));
      }
    }
    // GIF asks for at least 2 here, even with two colours.
    const int minCodeSize = qMax(2, bits);
    out.append(char(minCodeSize));
    LzwWriter(out, minCodeSize).encode(indices);
  }
  out.append(char(0x3B));
  return out;
}
