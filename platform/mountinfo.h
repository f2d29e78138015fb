// The mount table of this process, in place of the drive letters and volume
// queries of the original platform.
#pragma once
#include <string>
#include <vector>

struct platform_mount {
  unsigned int major;
  unsigned int minor;
  std::string root;           // the mounted folder of the file system
  std::string mount_point;
  std::string mount_options;  // per mount ("rw,relatime")
  std::string fs_type;
  std::string source;
  std::string super_options;  // per file system
};

#define PLATFORM_MOUNTINFO "/proc/self/mountinfo"

// Reads a mountinfo file (PLATFORM_MOUNTINFO when null); empty when it cannot be read.
std::vector<platform_mount> platform_read_mountinfo(const char *mountinfo_path);

// The mount holding an absolute, resolved path: the longest mount point that
// is a whole-component prefix of it, the later one on a tie. Null when none.
const platform_mount *platform_mount_of(const std::vector<platform_mount> &mounts, const std::string &resolved_path);

// True when `option` is one of the comma-separated options.
bool platform_has_mount_option(const std::string &options, const char *option);
