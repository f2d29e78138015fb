// The kernel's partitions of a disk, in place of the platform's drive-layout
// and media-type queries.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct platform_partition {
  std::string name;  // kernel name, "sdb1"
  uint64_t start;    // bytes from the start of the disk
  uint64_t size;     // bytes
  unsigned int major;
  unsigned int minor;
};

// The partitions the kernel made of a disk (given by its /dev path), in order
// of their start. sysfs counts start and size in 512-byte units whatever the
// disk's sector size.
std::vector<platform_partition> platform_list_partitions(const std::string &disk_device,
                                                         const std::string &sysfs_root = "/sys");

// True when the disk reports removable media.
bool platform_disk_removable(const std::string &disk_device, const std::string &sysfs_root = "/sys");
// True when the kernel marks the disk read-only (a write-protected card, a
// loop device set up read-only).
bool platform_disk_read_only(const std::string &disk_device, const std::string &sysfs_root = "/sys");

// The device numbers of a disk itself; false when sysfs has none.
bool platform_disk_numbers(const std::string &disk_device, unsigned int *major, unsigned int *minor,
                           const std::string &sysfs_root = "/sys");
