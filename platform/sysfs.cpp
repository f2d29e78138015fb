/*
 * Reads one line and strips spaces, tabs and newlines from its end, keeping leading ones.
 */
#include "platform/sysfs.h"

#include <fstream>

std::string platform_sysfs_line(const std::filesystem::path &path)
{
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t'))
    text.pop_back();
  return text;
}
