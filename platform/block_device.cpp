/*
 * Wraps the kernel's block-device queries and finds disks and mounted partitions through sysfs and
 * the mount table. The size, sector and geometry helpers work on a descriptor that the caller
 * opens and closes, and report failure as 0 or false. The listings open no device: they take names
 * from a directory or from mountinfo and check them against sysfs.
 */
#include "platform/block_device.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/mountinfo.h"
#include "platform/sysfs.h"

namespace fs = std::filesystem;

int platform_open(const char *path, bool read_write, bool exclusive)
{
  int flags = (read_write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_LARGEFILE;
  if (exclusive)
    flags |= O_EXCL;
  return open(path, flags);
}

bool platform_open_refused(const char *path)
{
  const int fd = platform_open(path, false, false);
  if (fd >= 0) {
    close(fd);
    return false;
  }
  // errno is still the one left by open, as close runs only on the path that has returned.
  return errno == EACCES || errno == EPERM;
}

uint32_t platform_device_sector_size(int fd)
{
  int size = 0;
  if (ioctl(fd, BLKSSZGET, &size) != 0 || size <= 0)
    return 0;
  return static_cast<uint32_t>(size);
}

bool platform_device_geometry(int fd, uint32_t *cylinders, uint32_t *heads, uint32_t *sectors)
{
  struct hd_geometry geo = {};
  // Without heads or sectors the geometry is of no use; the outputs are then left untouched.
  if (ioctl(fd, HDIO_GETGEO, &geo) != 0 || geo.sectors == 0 || geo.heads == 0)
    return false;
  *cylinders = geo.cylinders;
  *heads = geo.heads;
  *sectors = geo.sectors;
  return true;
}

uint64_t platform_device_size(int fd)
{
  uint64_t size = 0;
  if (ioctl(fd, BLKGETSIZE64, &size) != 0)
    return 0;
  return size;
}

uint64_t platform_seek_end(int fd)
{
  // This moves the descriptor's position and leaves it at the end, so a caller that goes on to
  // read must seek first.
  const off_t end = lseek(fd, 0, SEEK_END);
  return end < 0 ? 0 : static_cast<uint64_t>(end);
}

std::string platform_device_model(const std::string &device_path, const std::string &sysfs_root)
{
  const std::string name = fs::path(device_path).filename().string();
  // The class entry is a link into the device tree, where a partition's folder lies inside its
  // disk's: .../block/sda/sda1 has .../block/sda as its parent.
  fs::path block = fs::path(sysfs_root) / "class" / "block" / name;
  std::error_code ec;
  // A partition has no device folder of its own: ask its disk.
  if (!fs::exists(block / "device", ec) && fs::exists(block / "partition", ec))
    block = fs::canonical(block, ec).parent_path();
  const std::string vendor = platform_sysfs_line(block / "device" / "vendor");
  const std::string model = platform_sysfs_line(block / "device" / "model");
  if (vendor.empty())
    return model;
  if (model.empty())
    return vendor;
  return vendor + " " + model;
}

std::vector<std::string> platform_list_disks(const std::string &sysfs_root, const std::string &dev_root)
{
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto &entry : fs::directory_iterator(fs::path(sysfs_root) / "block", ec)) {
    const std::string name = entry.path().filename().string();
    const bool is_loop = name.compare(0, 4, "loop") == 0;
    if (is_loop) {
      if (platform_sysfs_line(entry.path() / "loop" / "backing_file").empty())
        continue;
    } else if (!fs::exists(entry.path() / "device", ec)) {
      continue;
    }
    names.push_back(name);
  }
  // Directory order is arbitrary, so sorting comes before the cut at 16. The order is by text:
  // sdaa comes before sdb.
  std::sort(names.begin(), names.end());
  std::vector<std::string> disks;
  for (const auto &name : names) {
    if (disks.size() == 16)
      break;
    disks.push_back(dev_root + "/" + name);
  }
  return disks;
}

std::vector<std::string> platform_list_mounted_partitions(const std::string &mountinfo, const std::string &sysfs_root)
{
  std::vector<std::string> devices;
  for (const platform_mount &mount : platform_read_mountinfo(mountinfo.c_str())) {
    if (devices.size() == 24)
      break;
    const std::string &source = mount.source;
    // Sources such as tmpfs or proc are not device nodes.
    if (source.compare(0, 5, "/dev/") != 0)
      continue;
    std::error_code ec;
    const std::string name = fs::path(source).filename().string();
    // A whole disk mounted directly has no partition entry and is left out.
    if (!fs::exists(fs::path(sysfs_root) / "class" / "block" / name / "partition", ec))
      continue;
    // A partition mounted in several places is listed once, at its first mount.
    if (std::find(devices.begin(), devices.end(), source) == devices.end())
      devices.push_back(source);
  }
  return devices;
}
