// Pieces the tests over real scans share: a picture only carving finds, and
// the number of files a folder holds at any depth.
#pragma once

#include <string>

#include "engine/vfs_tree.h"

namespace scanfixture {

// A grey gradient as a binary PPM, for cjpeg.
inline std::string gradientPpm(int width, int height)
{
  std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      ppm.append(3, static_cast<char>((x * 3 + y * 5) & 0xff));
  return ppm;
}

inline int filesBelow(const VFSDirNode *folder)
{
  int count = folder->fileCount();
  for (int i = 0; i < folder->folderCount(); i++)
    count += filesBelow(folder->folderAt(i));
  return count;
}

}  // namespace scanfixture
