// Makes a benchmark image: random data holding N small real pictures (JPEGs
// made with libjpeg, every fourth one a PNG), each at a sector boundary with
// a few sectors of random data before it.
//
//   make_bench_image --files N --out IMAGE [--size-mib M] [--files-dir DIR] [--seed S]
//
// With --size-mib the image is at least that large (random data after the
// last picture); with --files-dir each picture is also written there as its
// own file (the copy that `cp -r` timings compare against). Prints one
// "key=value" line each: files, jpg, png, picture_bytes, image_bytes.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "base/crc32.h"

namespace {

// Builds a synthetic disk image with known contents: a run of noise, then pictures at sector
// boundaries with noise between them, then more noise. One generator, seeded from the command
// line, feeds everything: picture sizes, pixels, gaps and filler. The order of draws therefore
// fixes the bytes, and one extra draw changes everything after it. Pixel data goes through the
// JPEG or PNG encoder into memory, and main writes the result, pads it to the next sector and
// optionally saves a separate copy. Writing the copies draws nothing, so they leave the image
// unchanged.
struct Random {
  uint64_t state;
  uint64_t next()
  {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  // Takes one draw per 8 bytes or part of them. The last copy is cut to what is left, so a length
  // of 13 copies 8 bytes, then 5.
  void fill(unsigned char *out, size_t length)
  {
    for (size_t i = 0; i < length; i += 8) {
      const uint64_t value = next();
      memcpy(out + i, &value, length - i < 8 ? length - i : 8);
    }
  }
};

// A smooth picture with some noise: small files that still decode as photos.
std::vector<unsigned char> pixels(Random &random, unsigned int width, unsigned int height)
{
  // Widened before multiplying, so the product is not computed in 32 bits.
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  const unsigned int a = random.next() % 7 + 1, b = random.next() % 5 + 1, c = random.next() % 256;
  for (unsigned int y = 0; y < height; y++)
    for (unsigned int x = 0; x < width; x++)
      for (unsigned int k = 0; k < 3; k++)
        rgb[(static_cast<size_t>(y) * width + x) * 3 + k] =
            static_cast<unsigned char>(x * a + y * b + c * k + (random.next() & 15));
  return rgb;
}

// Compresses through libjpeg's memory destination. libjpeg's standard error handler ends the
// process on a fatal error, so there is no failure result to check.
std::vector<unsigned char> makeJpeg(Random &random, unsigned int width, unsigned int height)
{
  const std::vector<unsigned char> rgb = pixels(random, width, height);
  jpeg_compress_struct encoder;
  jpeg_error_mgr errors;
  encoder.err = jpeg_std_error(&errors);
  jpeg_create_compress(&encoder);
  // Null and zero make libjpeg allocate the output buffer itself. The caller then owns it and must
  // release it with free().
  unsigned char *out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&encoder, &out, &size);
  encoder.image_width = width;
  encoder.image_height = height;
  encoder.input_components = 3;
  encoder.in_color_space = JCS_RGB;
  // Derives its settings from in_color_space, which must be set before this call.
  jpeg_set_defaults(&encoder);
  jpeg_set_quality(&encoder, 80, TRUE);
  jpeg_start_compress(&encoder, TRUE);
  while (encoder.next_scanline < encoder.image_height) {
    // libjpeg takes a non-const row but only reads it. next_scanline is advanced by each write,
    // which is what ends the loop.
    JSAMPROW row = const_cast<unsigned char *>(&rgb[static_cast<size_t>(encoder.next_scanline) * width * 3]);
    jpeg_write_scanlines(&encoder, &row, 1);
  }
  // Flushes the remaining data and sets the final out and size, so the copy below must come after
  // it.
  jpeg_finish_compress(&encoder);
  std::vector<unsigned char> jpeg(out, out + size);
  jpeg_destroy_compress(&encoder);
  free(out);
  return jpeg;
}

void putBe32(std::vector<unsigned char> &out, uint32_t value)
{
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<unsigned char>(value >> shift));
}

// Appends length, type, data and CRC. The length counts the data alone, while the CRC covers type
// and data. The type must have at least four characters.
void putChunk(std::vector<unsigned char> &png, const char *type, const QByteArray &data)
{
  putBe32(png, static_cast<uint32_t>(data.size()));
  // Kept as an index, since the insertions below may reallocate the vector and would invalidate a
  // pointer.
  const size_t typeAt = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  putBe32(png, ~crc32_update(&png[typeAt], png.size() - typeAt, 0xFFFFFFFFu));
}

std::vector<unsigned char> makePng(Random &random, unsigned int width, unsigned int height)
{
  const std::vector<unsigned char> rgb = pixels(random, width, height);
  // PNG wants a filter byte before each row: a 16 by 16 picture gives 16 * (1 + 48) = 784 raw
  // bytes.
  QByteArray raw;
  for (unsigned int y = 0; y < height; y++) {
    raw.append('\0');  // no filter
    raw.append(reinterpret_cast<const char *>(&rgb[static_cast<size_t>(y) * width * 3]), static_cast<int>(width * 3));
  }
  std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<unsigned char> header;
  putBe32(header, width);
  putBe32(header, height);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  putChunk(png, "IHDR", QByteArray(reinterpret_cast<const char *>(header.data()), static_cast<int>(header.size())));
  putChunk(png, "IDAT", qCompress(raw).mid(4));  // a zlib stream after Qt's 4-byte length
  putChunk(png, "IEND", QByteArray());
  return png;
}

int usage()
{
  fprintf(stderr, "usage: make_bench_image --files N --out IMAGE [--size-mib M] [--files-dir DIR] [--seed S]\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  const QStringList arguments = app.arguments();
  long long files = -1, sizeMib = 0;
  unsigned long long seed = 1;
  QString out, filesDir;
  for (int i = 1; i + 1 < arguments.size(); i += 2) {
    const QString &key = arguments[i];
    const QString &value = arguments[i + 1];
    if (key == QLatin1String("--files"))
      files = value.toLongLong();
    else if (key == QLatin1String("--size-mib"))
      sizeMib = value.toLongLong();
    else if (key == QLatin1String("--seed"))
      seed = value.toULongLong();
    else if (key == QLatin1String("--out"))
      out = value;
    else if (key == QLatin1String("--files-dir"))
      filesDir = value;
    else
      return usage();
  }
  // The program name plus whole key and value pairs makes an odd count, so an even one means a key
  // without its value. Zero files is accepted and gives an image of noise alone.
  if (files < 0 || out.isEmpty() || arguments.size() % 2 == 0)
    return usage();
  QFile image(out);
  if (!image.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    fprintf(stderr, "make_bench_image: cannot write %s\n", qPrintable(out));
    return 1;
  }
  if (!filesDir.isEmpty() && !QDir().mkpath(filesDir)) {
    fprintf(stderr, "make_bench_image: cannot make %s\n", qPrintable(filesDir));
    return 1;
  }
  // A zero state would make the generator return zeros for good; the added 1 gives seed 0 a state
  // of 1.
  Random random{seed * 0x9E3779B97F4A7C15ULL + 1};
  std::vector<unsigned char> noise(1 << 20);
  // Works through one reused 1 MiB buffer, so a large fill needs no more memory. A length of zero
  // writes nothing and draws nothing.
  auto writeNoise = [&](size_t length) {
    while (length > 0) {
      const size_t part = length < noise.size() ? length : noise.size();
      random.fill(noise.data(), part);
      image.write(reinterpret_cast<const char *>(noise.data()), static_cast<qint64>(part));
      length -= part;
    }
  };
  // A whole number of sectors, as every later write up to the last picture's padding must add up
  // to, or the pictures lose their alignment.
  writeNoise(1 << 20);
  long long jpg = 0, png = 0;
  unsigned long long pictureBytes = 0;
  for (long long i = 0; i < files; i++) {
    // A gap of 1 to 4 sectors, 512 to 2048 bytes.
    writeNoise(512 * (random.next() % 4 + 1));
    // Each side is 16 to 64 pixels.
    const unsigned int width = 16 + random.next() % 49, height = 16 + random.next() % 49;
    const bool isPng = i % 4 == 3;
    const std::vector<unsigned char> picture = isPng ? makePng(random, width, height) : makeJpeg(random, width, height);
    // Starts on a sector boundary. A picture of 1300 bytes runs 276 into its third sector and gets
    // 236 bytes of padding; one that ends exactly on a boundary gets none, thanks to the outer
    // remainder.
    image.write(reinterpret_cast<const char *>(picture.data()), static_cast<qint64>(picture.size()));
    // Random bytes up to the next sector, as a disk would hold after a file.
    writeNoise((512 - picture.size() % 512) % 512);
    (isPng ? png : jpg)++;
    pictureBytes += picture.size();
    if (!filesDir.isEmpty()) {
      // The number is the picture's place in the image, counted over both kinds, so index 3
      // becomes p0000003.png and sorting by name follows the image's order.
      QFile copy(QDir(filesDir).filePath(QStringLiteral("p%1.%2").arg(i, 7, 10, QLatin1Char('0')).arg(isPng ? "png" : "jpg")));
      if (!copy.open(QIODevice::WriteOnly) ||
          copy.write(reinterpret_cast<const char *>(picture.data()), static_cast<qint64>(picture.size())) !=
              static_cast<qint64>(picture.size())) {
        fprintf(stderr, "make_bench_image: cannot write into %s\n", qPrintable(filesDir));
        return 1;
      }
    }
  }
  writeNoise(1 << 20);
  // MiB to bytes: 64 becomes 67108864. The default of 0 adds nothing, and an image already larger
  // is left as it is.
  const qint64 wanted = sizeMib << 20;
  if (image.size() < wanted)
    writeNoise(static_cast<size_t>(wanted - image.size()));
  if (!image.flush()) {
    fprintf(stderr, "make_bench_image: cannot write %s\n", qPrintable(out));
    return 1;
  }
  printf("files=%lld\njpg=%lld\npng=%lld\npicture_bytes=%llu\nimage_bytes=%lld\n", files, jpg, png, pictureBytes,
         static_cast<long long>(image.size()));
  return 0;
}
