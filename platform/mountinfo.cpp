/*
 * Turns the kernel's mount table into records and answers which mount holds a path. A line that
 * does not parse is skipped, so one odd entry does not lose the rest. platform_mount_of returns a
 * pointer into the caller's vector, so that vector must outlive the pointer and stay unchanged.
 */
#include "platform/mountinfo.h"

#include <cstdio>
#include <fstream>
#include <sstream>

// Mount points, roots and sources escape space, tab, newline and backslash as \ooo.
static std::string unescape_octal(const std::string &text)
{
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\\' && i + 3 < text.size()) {
      const char *d = text.c_str() + i + 1;
      // The first digit stops at 3 so the value fits one byte: \040 gives 0 * 64 + 4 * 8 + 0 = 32,
      // a space. Other backslashes are copied as they are.
      if (d[0] >= '0' && d[0] <= '3' && d[1] >= '0' && d[1] <= '7' && d[2] >= '0' && d[2] <= '7') {
        out += static_cast<char>((d[0] - '0') * 64 + (d[1] - '0') * 8 + (d[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

static bool parse_mount_line(const std::string &line, platform_mount *mount)
{
  std::istringstream fields(line);
  std::vector<std::string> words;
  std::string word;
  while (fields >> word)
    words.push_back(word);
  // id parent major:minor root mount-point options [optional...] - type source super-options
  size_t separator = 6;
  // The number of optional fields varies, so the dash is searched for from word 6, the first place
  // it can stand.
  while (separator < words.size() && words[separator] != "-")
    separator++;
  // Type and source must follow the dash; the super options may be missing and are then left
  // empty.
  if (words.size() < 7 || separator + 2 >= words.size())
    return false;
  unsigned int major = 0, minor = 0;
  if (std::sscanf(words[2].c_str(), "%u:%u", &major, &minor) != 2)
    return false;
  mount->major = major;
  mount->minor = minor;
  mount->root = unescape_octal(words[3]);
  mount->mount_point = unescape_octal(words[4]);
  mount->mount_options = words[5];
  mount->fs_type = words[separator + 1];
  mount->source = unescape_octal(words[separator + 2]);
  mount->super_options = separator + 3 < words.size() ? words[separator + 3] : std::string();
  return true;
}

std::vector<platform_mount> platform_read_mountinfo(const char *mountinfo_path)
{
  std::vector<platform_mount> mounts;
  std::ifstream file(mountinfo_path ? mountinfo_path : PLATFORM_MOUNTINFO);
  std::string line;
  while (std::getline(file, line)) {
    platform_mount mount;
    if (parse_mount_line(line, &mount))
      mounts.push_back(mount);
  }
  return mounts;
}

static bool is_path_prefix(const std::string &prefix, const std::string &path)
{
  // The root needs its own case: the test below would look for a slash at index 1 and refuse
  // /home.
  if (prefix == "/")
    return !path.empty() && path[0] == '/';
  // The next character decides whole components: /mnt/a holds /mnt/a/x but not /mnt/ab.
  return path.compare(0, prefix.size(), prefix) == 0 && (path.size() == prefix.size() || path[prefix.size()] == '/');
}

const platform_mount *platform_mount_of(const std::vector<platform_mount> &mounts, const std::string &resolved_path)
{
  const platform_mount *best = nullptr;
  for (const platform_mount &mount : mounts)
    if (is_path_prefix(mount.mount_point, resolved_path) &&
        (!best || mount.mount_point.size() >= best->mount_point.size()))
      best = &mount;
  return best;
}

bool platform_has_mount_option(const std::string &options, const char *option)
{
  std::istringstream list(options);
  std::string item;
  while (std::getline(list, item, ','))
    if (item == option)
      return true;
  return false;
}
