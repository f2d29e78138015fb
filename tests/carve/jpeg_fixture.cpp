/*
 * Draws a picture, stores it as PPM in a temporary directory, has cjpeg compress it there and
 * returns the resulting file's bytes, or an empty vector when the command fails.
 */
#include "tests/carve/jpeg_fixture.h"

#include "tests/support/test_support.h"

namespace carvetest {

// A width x height picture with smooth and noisy parts, as binary PPM.
static std::string ppm_picture(unsigned int width, unsigned int height)
{
  const std::vector<uint8_t> noise = testsupport::random_bytes((size_t)width * height, 3);
  std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (unsigned int y = 0; y < height; y++) {
    for (unsigned int x = 0; x < width; x++) {
      ppm += (char)(x * 255 / width);
      ppm += (char)(y * 255 / height);
      // Blue alternates in a checkerboard of 8-pixel squares: pixel (0, 0) gets the flat value
      // 128, while pixel (8, 0) gets its own noise byte.
      ppm += (char)((x / 8 + y / 8) % 2 != 0 ? noise[(size_t)y * width + x] : 128);
    }
  }
  return ppm;
}

std::vector<uint8_t> cjpeg(const std::string &options, unsigned int width, unsigned int height)
{
  testsupport::TempDir dir;
  testsupport::write_file(dir.file("in.ppm"), ppm_picture(width, height));
  if (testsupport::run("/usr/bin/cjpeg " + options + " -outfile " + dir.file("out.jpg") + " " + dir.file("in.ppm")) !=
      0)
    return {};
  return testsupport::read_file(dir.file("out.jpg"));
}

}  // namespace carvetest
