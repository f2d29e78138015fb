// Block devices and their queries, in place of the platform's physical-drive
// and drive-letter devices and their device-control queries.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Opens a device or file; read-write only when asked, never creating anything.
// `exclusive` adds O_EXCL, which a mounted block device refuses with EBUSY.
// Returns the descriptor, or -1 with errno set.
int platform_open(const char *path, bool read_write, bool exclusive);

// True when opening `path` for reading is refused for want of rights (not
// when it is missing or busy).
bool platform_open_refused(const char *path);

// Logical sector size of a block device (0 when it is not one).
uint32_t platform_device_sector_size(int fd);
// Geometry of a block device; false when it reports none.
bool platform_device_geometry(int fd, uint32_t *cylinders, uint32_t *heads, uint32_t *sectors);
// Size in bytes of a block device (0 when it is not one).
uint64_t platform_device_size(int fd);
// Size of whatever the descriptor is, by seeking to its end (0 on failure).
uint64_t platform_seek_end(int fd);
// "vendor product" of the device behind a /dev path, from sysfs; a partition
// reports its disk's. Empty when sysfs has neither.
std::string platform_device_model(const std::string &device_path, const std::string &sysfs_root = "/sys");

// The machine's whole disks as /dev paths, in name order, at most 16: block
// devices with a device link, and loop devices with a backing file.
std::vector<std::string> platform_list_disks(const std::string &sysfs_root = "/sys",
                                             const std::string &dev_root = "/dev");
// Mounted partitions (the stand-in for drive letters) as /dev paths, in mount order, at most 24.
std::vector<std::string> platform_list_mounted_partitions(const std::string &mountinfo = "/proc/self/mountinfo",
                                                          const std::string &sysfs_root = "/sys");
