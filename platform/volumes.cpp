/*
 * Reads a disk's facts from its sysfs folder, which is found by the last component of the device
 * path: /dev/sdb leads to block/sdb. Attributes go through platform_sysfs_line, so an unreadable
 * file arrives as an empty string; a flag then counts as false and a number fails to parse.
 */
#include "platform/volumes.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/sysfs.h"

namespace fs = std::filesystem;

static bool read_u64(const fs::path &path, uint64_t *value)
{
  unsigned long long number = 0;
  if (std::sscanf(platform_sysfs_line(path).c_str(), "%llu", &number) != 1)
    return false;
  *value = number;
  return true;
}

static bool read_numbers(const fs::path &dev_file, unsigned int *major, unsigned int *minor)
{
  return std::sscanf(platform_sysfs_line(dev_file).c_str(), "%u:%u", major, minor) == 2;
}

static fs::path disk_folder(const std::string &disk_device, const std::string &sysfs_root)
{
  return fs::path(sysfs_root) / "block" / fs::path(disk_device).filename();
}

std::vector<platform_partition> platform_list_partitions(const std::string &disk_device, const std::string &sysfs_root)
{
  std::vector<platform_partition> partitions;
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(disk_folder(disk_device, sysfs_root), ec)) {
    // Folders such as queue or holders lack this file and are no partitions.
    if (!fs::exists(entry.path() / "partition", ec))
      continue;
    platform_partition part = {entry.path().filename().string(), 0, 0, 0, 0};
    uint64_t start = 0, size = 0;
    if (!read_u64(entry.path() / "start", &start) || !read_u64(entry.path() / "size", &size))
      continue;
    // Keeps the products below from wrapping round.
    if (start > UINT64_MAX / 512 || size > UINT64_MAX / 512)
      continue;
    // A start of 2048 units becomes 1048576 bytes.
    part.start = start * 512;
    part.size = size * 512;
    // Failure is tolerated: an unreadable dev file leaves both numbers 0 and the partition is
    // still listed.
    read_numbers(entry.path() / "dev", &part.major, &part.minor);
    partitions.push_back(part);
  }
  std::sort(partitions.begin(), partitions.end(), [](const platform_partition &a, const platform_partition &b) {
    // The name settles equal starts, so the result does not hang on directory order.
    return a.start != b.start ? a.start < b.start : a.name < b.name;
  });
  return partitions;
}

bool platform_disk_removable(const std::string &disk_device, const std::string &sysfs_root)
{
  return platform_sysfs_line(disk_folder(disk_device, sysfs_root) / "removable") == "1";
}

bool platform_disk_read_only(const std::string &disk_device, const std::string &sysfs_root)
{
  return platform_sysfs_line(disk_folder(disk_device, sysfs_root) / "ro") == "1";
}

bool platform_disk_numbers(const std::string &disk_device, unsigned int *major, unsigned int *minor,
                           const std::string &sysfs_root)
{
  return read_numbers(disk_folder(disk_device, sysfs_root) / "dev", major, minor);
}
